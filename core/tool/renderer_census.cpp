/*
 * Keeps a list of the job's processes, each held open, and checks repeatedly that they are still
 * members, keep off the control processor and match the web view's roles. An update claims the
 * list in begin_update, works on its own copy in run_update and publishes its progress through
 * store_census. A refresh copies the list, verifies it without the lock and stores the result only
 * if the generation has not moved. Both sides share a request flag and a count of put-off
 * refreshes. Refreshes do nothing until establishment has succeeded, and a failed update ends the
 * census for good.
 */
#include "core/tool/renderer_census.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "core/tool/isolation_rule.hpp"

namespace orlix::tool {
namespace {

// The generation is refused at this value instead of wrapping to 0, so an old generation can never
// match a new one by accident.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Items keep the order of the entries, and comparing two snapshots depends on that order. The
// start time tells apart two processes that had the same pid at different times.
CensusSnapshot snapshot_of(const std::vector<CensusEntry>& entries) {
  CensusSnapshot items;
  for (const CensusEntry& e : entries) {
    items.push_back({e.tracked->start_time(), e.tracked->pid(), e.classified, e.classified ? e.kind : 0});
  }
  return items;
}

// The pointer leads into the vector, so adding an entry or replacing the vector makes it invalid.
CensusEntry* entry_for(std::vector<CensusEntry>& entries, int pid) {
  for (CensusEntry& e : entries) {
    if (e.tracked->pid() == pid) return &e;
  }
  return nullptr;
}

// Raises the value but never lowers it: 500 raised to 400 stays 500. A failed exchange loads the
// current value into seen, so the loop ends as soon as another thread has stored enough.
void raise_to(std::atomic<std::uint64_t>& value, std::uint64_t at_least) {
  std::uint64_t seen = value.load();
  while (seen < at_least && !value.compare_exchange_weak(seen, at_least)) {
  }
}

}  // namespace

base::Result<void> check_membership_rules(const std::vector<WebViewProcess>& list, int bound_pid, int self_pid) {
  ORLIX_TRY_VOID(rule(!list.empty() && list.size() <= kMaxJobProcesses, "the web view lists too many processes"));
  ORLIX_TRY_VOID(rule(bound_pid > 0 && bound_pid != self_pid, "no browser process is bound"));
  std::set<int> pids;
  for (const WebViewProcess& p : list) {
    ORLIX_TRY_VOID(rule(p.pid > 0 && p.pid != self_pid, "the web view lists the viewer as its process"));
    ORLIX_TRY_VOID(rule(p.kind >= 0 && p.kind <= kHighestProcessKind, "the web view lists an unknown process kind"));
    ORLIX_TRY_VOID(rule(pids.insert(p.pid).second, "the web view lists a process twice"));
    // Both sides must agree, which refuses a second browser process as well as a bound process
    // listed with another kind.
    ORLIX_TRY_VOID(rule((p.kind == kBrowserKind) == (p.pid == bound_pid),
                        "the web view's browser process is not the bound one"));
  }
  // The loop alone does not ensure this: with 10 bound, a list holding only pid 20 as a renderer
  // passes every check above.
  return rule(pids.contains(bound_pid), "the bound browser process is not the web view's");
}

// Scheduling, binding and clock are kept by reference and must outlive the census; the table of
// kinds is its own.
RendererCensus::RendererCensus(BrowserScheduling& scheduling, BrowserBinding& binding, AwakeClock& clock,
                               WebViewProcessKinds kinds)
    : scheduling_(scheduling), binding_(binding), clock_(clock), kinds_(std::move(kinds)) {}

base::Result<std::vector<WebViewProcess>> RendererCensus::list_webview_processes() {
  ToolProcessSystem& system = scheduling_.topology().system();
  ORLIX_TRY(std::vector<ProcessIdentity> members, system.job_members());
  std::vector<WebViewProcess> found;
  for (const ProcessIdentity& member : members) {
    if (member.pid == system.self_pid()) continue;
    ORLIX_TRY(std::optional<std::string> name, system.executable_name(member.pid));
    if (!name) continue;  // ended since the listing
    const auto kind = kinds_.find(*name);
    if (kind != kinds_.end()) found.push_back({member.pid, kind->second});
  }
  // An empty result is an error here, so callers can count on at least one process.
  ORLIX_TRY_VOID(rule(!found.empty() && found.size() <= kMaxJobProcesses, "the web view's processes are not listed"));
  // Ordered by pid, then by kind.
  std::sort(found.begin(), found.end());
  return found;
}

// Takes a tracking place before it opens the process, so that concurrent calls cannot pass the
// limit together. An empty pointer means the process ended; an error means it could not be held or
// has left the job.
base::Result<std::shared_ptr<TrackedProcess>> RendererCensus::open_tracked_process(int pid) {
  ToolProcessSystem& system = scheduling_.topology().system();
  ORLIX_TRY_VOID(rule(pid > 0 && pid != system.self_pid(), "the process id is not usable"));
  std::size_t taken = places_->load();
  // A failed exchange reloads the count, and the limit is tested again with it: 31 becomes 32, and
  // 32 is refused.
  do {
    ORLIX_TRY_VOID(rule(taken < kMaxTrackedProcesses, "too many processes are tracked"));
  } while (!places_->compare_exchange_weak(taken, taken + 1));
  auto opened = system.open_process(pid);
  if (!opened) {
    // No TrackedProcess exists yet to give the place back, so it is returned by hand.
    places_->fetch_sub(1);
    ORLIX_TRY(std::vector<ProcessIdentity> members, system.job_members());
    const bool listed =
        std::any_of(members.begin(), members.end(), [pid](const ProcessIdentity& m) { return m.pid == pid; });
    // A failed open counts as an ended process only if the job no longer lists the pid; otherwise
    // the open error is passed on.
    if (!listed) return std::shared_ptr<TrackedProcess>();
    return std::unexpected(std::move(opened).error());
  }
  // From here the destructor gives the place back, also on the early returns below.
  auto tracked = std::make_shared<TrackedProcess>(std::move(*opened), places_);
  ORLIX_TRY(const Liveness live, check_tracked_process(*tracked));
  if (live == Liveness::gone) return std::shared_ptr<TrackedProcess>();
  return tracked;
}

base::Result<Liveness> RendererCensus::check_tracked_process(const TrackedProcess& tracked) {
  ORLIX_TRY(const MemberState state, scheduling_.topology().system().member_state(tracked.process()));
  if (state == MemberState::gone) return Liveness::gone;
  ORLIX_TRY_VOID(rule(state == MemberState::member, "a process left the viewer's job"));
  return Liveness::alive;
}

// Gives the processor mask found, or nothing when the process ended. Liveness is asked before the
// work, after a failed read and after a good one, so that an ending process is not taken for a
// broken rule and a mask is not reported for one that is gone.
base::Result<std::optional<CpuMask>> RendererCensus::verify_tracked_process(const CensusEntry& entry) {
  ORLIX_TRY(const Liveness before, check_tracked_process(*entry.tracked));
  if (before == Liveness::gone) return std::optional<CpuMask>();
  // A process the census meets first gets the browser's layout now.
  ORLIX_TRY_VOID(scheduling_.adopt_new_member(entry.tracked->process().identity()));
  ToolTopology& topology = scheduling_.topology();
  const TopologyPolicy& policy = topology.policy();
  ORLIX_TRY_VOID(rule(!policy.failed, policy.failure));
  // With host mask 1111 and control mask 0001 in binary, 1110 passes; 0011 touches the control
  // processor and 0000 names none, so both fail.
  const auto off_control = [&policy](CpuMask m) {
    return m != 0 && (m & policy.control_mask) == 0 && within(m, policy.host_mask);
  };
  auto mask =
      topology.settled_process_affinity(entry.tracked->pid(), policy.browser_mask(policy.host_mask), off_control);
  // The read may have failed only because the process ended meanwhile, so liveness decides between
  // nothing and the error.
  if (!mask) {
    ORLIX_TRY(const Liveness now, check_tracked_process(*entry.tracked));
    if (now == Liveness::gone) return std::optional<CpuMask>();
    return std::unexpected(std::move(mask).error());
  }
  ORLIX_TRY_VOID(rule(off_control(*mask), "a process of the job may run on the control processor"));
  ORLIX_TRY(const Liveness after, check_tracked_process(*entry.tracked));
  if (after == Liveness::gone) return std::optional<CpuMask>();
  return std::optional<CpuMask>(*mask);
}

base::Result<CensusEntry> RendererCensus::classify_renderer(const CensusEntry& entry, int pid, int bound_pid) {
  ORLIX_TRY_VOID(rule(pid != bound_pid && pid == entry.tracked->pid(), "the renderer cannot be classified"));
  ORLIX_TRY(std::optional<CpuMask> verified, verify_tracked_process(entry));
  ORLIX_TRY_VOID(rule(verified.has_value(), "the renderer ended while it was classified"));
  // The new entry shares the handle of the old one, so classifying takes no second tracking place.
  return CensusEntry{true, kRendererKind, entry.tracked};
}

// Publishes one step of an update. The caller must hold the claim set by begin_update; done gives
// it up, and verified also records now_ms as the time of verification.
base::Result<void> RendererCensus::store_census(std::vector<CensusEntry> entries, bool done, bool verified,
                                                std::uint64_t now_ms) {
  {
    auto guard = data_.lock();
    if (!guard) return base::fail("the census is unavailable");
    Data& data = **guard;
    ORLIX_TRY_VOID(rule(data.updating, "no census update is running"));
    ORLIX_TRY_VOID(rule(data.generation != kMax, "the census generation ran out"));
    data.generation += 1;
    // The old entries leave with `entries` once the lock is given back.
    data.entries.swap(entries);
    data.updating = !done;
    // Counted for put_off_refresh, which reads a moving count as progress.
    stores_.fetch_add(1);
    if (verified) note_verified(now_ms);
  }
  return {};
}

void RendererCensus::note_verified(std::uint64_t now_ms) {
  raise_to(verified_ms_, now_ms);
  missed_refreshes_.store(0);
}

// Asks for the refresh again, because the caller has already taken the request. If something was
// stored since the last put-off, this one starts a new count at 1. Without a store the count runs
// on, and the tenth put-off in a row reaches the limit and fails.
base::Result<void> RendererCensus::put_off_refresh() {
  refresh_requested_.store(true);
  const std::uint64_t stores = stores_.load();
  if (stores != stores_at_last_put_off_) {
    stores_at_last_put_off_ = stores;
    missed_refreshes_.store(1);
  } else {
    missed_refreshes_.fetch_add(1);
  }
  return rule(!stale(), "the census was not verified in time");
}

// The first flag makes a running update repeat its pass, the second makes the next refresh due at
// once.
void RendererCensus::note_change() {
  change_seen_.store(true);
  refresh_requested_.store(true);
}

// Nothing clears the flag again, so the error given here ends the census.
std::unexpected<base::Error> RendererCensus::fail_for_good(base::Error error) {
  failed_.store(true);
  return std::unexpected(std::move(error));
}

// Claims the census for an update: nothing while another update runs.
base::Result<std::vector<CensusEntry>> RendererCensus::begin_update() {
  std::vector<CensusEntry> entries;
  {
    auto guard = data_.lock();
    if (!guard) return fail_for_good(base::Error{"the census is unavailable"});
    Data& data = **guard;
    if (data.updating) {
      // The running update may already have passed the point where it would see this change, so it
      // is told to look again.
      note_change();
      return base::fail("a census update is running");
    }
    ORLIX_TRY_VOID(rule(data.generation != kMax, "the census generation ran out"));
    data.generation += 1;
    data.updating = true;
    // The copy shares the process handles, so the update can work without the lock and takes no
    // further tracking places.
    entries = data.entries;
  }
  refresh_requested_.store(true);
  return entries;
}

// Repeats a full pass until nothing moved during it. A pass drops ended members, opens new ones,
// compares them with the web view's processes, classifies those and verifies all entries; each
// continue starts the next pass with the entries gathered so far. An error leaves the updating
// flag set, which is why the callers make it final.
base::Result<void> RendererCensus::run_update(std::vector<CensusEntry> entries, Purpose purpose) {
  ToolProcessSystem& system = scheduling_.topology().system();
  const int self = system.self_pid();
  const std::optional<int> bound = binding_.bound_pid();
  ORLIX_TRY_VOID(rule(bound.has_value(), "no browser process is bound"));
  std::optional<CensusSnapshot> previous;

  for (int pass = 0; pass < kCensusPasses; ++pass) {
    bool gone_seen = false;

    std::vector<CensusEntry> kept;
    for (CensusEntry& e : entries) {
      ORLIX_TRY(const Liveness live, check_tracked_process(*e.tracked));
      if (live == Liveness::alive) kept.push_back(std::move(e));
    }
    entries = std::move(kept);
    // The stored list still holds the ended processes, so their places come free only with this
    // store, before new processes are opened.
    ORLIX_TRY_VOID(store_census(entries, false, false, 0));

    ORLIX_TRY(std::vector<int> pids, scheduling_.list_job_processes());
    for (const int pid : pids) {
      if (pid == self || entry_for(entries, pid) != nullptr) continue;
      ORLIX_TRY(std::shared_ptr<TrackedProcess> tracked, open_tracked_process(pid));
      if (!tracked) {
        // The pass goes on to hold the remaining processes, but it can no longer be the settling
        // one.
        gone_seen = true;
        continue;
      }
      entries.push_back(CensusEntry{false, 0, std::move(tracked)});
      ORLIX_TRY_VOID(store_census(entries, false, false, 0));
    }

    // Cleared before the web view is listed: an earlier change is covered by that listing, and a
    // later one sets the flag again and repeats the pass.
    change_seen_.store(false);

    ORLIX_TRY(std::vector<WebViewProcess> web, list_webview_processes());
    ORLIX_TRY_VOID(check_membership_rules(web, *bound, self));
    const bool all_tracked =
        std::all_of(web.begin(), web.end(), [&](const WebViewProcess& w) { return entry_for(entries, w.pid); });
    // A web-view process that started after the job was listed has no entry yet; the next pass
    // opens it. The loop below relies on every lookup succeeding.
    if (!all_tracked) continue;

    for (const WebViewProcess& w : web) {
      CensusEntry& entry = *entry_for(entries, w.pid);
      ORLIX_TRY(const Liveness live, check_tracked_process(*entry.tracked));
      if (live == Liveness::gone) {
        gone_seen = true;
        break;
      }
      if (entry.classified) {
        // A role is fixed once given; a different kind for the same held process fails the update.
        ORLIX_TRY_VOID(rule(entry.kind == w.kind, "a web-view process changed its kind"));
        continue;
      }
      if (w.kind == kRendererKind) {
        ORLIX_TRY(entry, classify_renderer(entry, w.pid, *bound));
      } else {
        entry.classified = true;
        entry.kind = w.kind;
      }
      // Storing after each classification also shows the watchdog that a long update is making
      // progress.
      ORLIX_TRY_VOID(store_census(entries, false, false, 0));
    }
    if (gone_seen) continue;

    // Covers members outside the web view's table too, and does not stop at an ended one, so the
    // others are still verified in this pass.
    for (const CensusEntry& e : entries) {
      ORLIX_TRY(std::optional<CpuMask> verified, verify_tracked_process(e));
      if (!verified) gone_seen = true;
    }
    if (gone_seen || change_seen_.load()) continue;

    // A membership update needs one undisturbed pass, with no renderer and no second snapshot.
    if (purpose == Purpose::membership) {
      ORLIX_TRY(const std::uint64_t now, awake_now_ms(clock_));
      ORLIX_TRY_VOID(rule(!failed(), "the census failed"));
      // Asked before the store, because a verified store sets the missed count back to 0 and would
      // hide that the limit was reached.
      ORLIX_TRY_VOID(rule(!stale(), "the census was not verified in time"));
      return store_census(std::move(entries), true, true, now);
    }

    const bool renderer = std::any_of(web.begin(), web.end(), [](const WebViewProcess& w) {
      return w.kind == kRendererKind;
    });
    if (!renderer) continue;
    CensusSnapshot snapshot = snapshot_of(entries);
    // Compared with the last pass that came this far. At best pass 0 records the snapshot and pass
    // 1 matches it, so establishing takes at least two of the four passes.
    if (!previous || *previous != snapshot) {
      previous = std::move(snapshot);
      continue;
    }
    ORLIX_TRY(const std::uint64_t now, awake_now_ms(clock_));
    ORLIX_TRY_VOID(rule(!failed(), "the census failed"));
    // Before the first establishment refreshes return early and count nothing, so lateness matters
    // only when an established census is built again.
    if (established()) ORLIX_TRY_VOID(rule(!stale(), "the census was not verified in time"));
    ORLIX_TRY_VOID(store_census(std::move(entries), true, true, now));
    // Set after the store, so the watchdog starts refreshing only when entries and verification
    // time are in place.
    established_.store(true);
    return {};
  }
  return base::fail("the census did not settle");
}

// Before a census exists, the web view's processes are opened and checked once and then released.
// Afterwards the check runs as an update of the census, or leaves a note for the establishment
// that is under way.
base::Result<void> RendererCensus::check_browser_membership() {
  ORLIX_TRY_VOID(rule(binding_.bound(), "no browser process is bound"));
  ORLIX_TRY_VOID(binding_.verify_browser_binding());
  ToolProcessSystem& system = scheduling_.topology().system();

  if (!exists()) {
    ORLIX_TRY(std::vector<WebViewProcess> web, list_webview_processes());
    ORLIX_TRY_VOID(check_membership_rules(web, *binding_.bound_pid(), system.self_pid()));
    // Keeps every process open until the whole list has been checked.
    std::vector<std::shared_ptr<TrackedProcess>> held;
    for (const WebViewProcess& w : web) {
      ORLIX_TRY(std::shared_ptr<TrackedProcess> tracked, open_tracked_process(w.pid));
      ORLIX_TRY_VOID(rule(tracked != nullptr, "a web-view process ended while it was checked"));
      ORLIX_TRY(const Liveness live, check_tracked_process(*tracked));
      ORLIX_TRY_VOID(rule(live == Liveness::alive, "a web-view process ended while it was checked"));
      held.push_back(std::move(tracked));
    }
  } else {
    if (failed()) return base::fail("the census failed");
    if (!established()) {
      note_change();
    } else {
      auto entries = begin_update();
      if (!entries) {
        if (failed()) return std::unexpected(std::move(entries).error());
        // Another update runs and will see the change.
      } else if (auto done = run_update(std::move(*entries), Purpose::membership); !done) {
        return fail_for_good(std::move(done).error());
      }
    }
  }
  ORLIX_TRY_VOID(scheduling_.verify_browser_isolation());
  if (binding_.bound()) ORLIX_TRY_VOID(binding_.verify_browser_binding());
  return {};
}

base::Result<void> RendererCensus::establish_renderer_census() {
  // Set before anything can fail, so later membership checks take the census branch even if
  // establishing stops early.
  exists_.store(true);
  ORLIX_TRY_VOID(rule(binding_.bound(), "no browser process is bound"));
  ORLIX_TRY_VOID(binding_.verify_browser_binding());
  if (failed()) return base::fail("the census failed");
  ORLIX_TRY(std::vector<CensusEntry> entries, begin_update());
  if (auto done = run_update(std::move(entries), Purpose::establishment); !done) {
    return fail_for_good(std::move(done).error());
  }
  return {};
}

// Called with the watchdog's time. It succeeds without work until the census is established, and
// also while no refresh is due.
base::Result<void> RendererCensus::refresh_renderer_census(std::uint64_t now_ms) {
  if (!exists()) return {};
  if (failed()) return base::fail("the census failed");
  if (!established()) return {};
  ORLIX_TRY_VOID(rule(!stale(), "the census was not verified in time"));
  const std::uint64_t verified = verified_ms();
  // The request is taken before the work starts, so one raised during the work stays for the next
  // tick.
  const bool requested = refresh_requested_.exchange(false);
  // An update may have recorded a later time than this tick's: with now 5000 and verified 5200 the
  // unsigned difference would wrap to a huge number. With verified at 4000 the refresh is due, at
  // 4001 not yet.
  if (!requested && (now_ms < verified || now_ms - verified < kCensusRefreshMs)) return {};

  std::vector<CensusEntry> entries;
  std::uint64_t generation = 0;
  {
    auto guard = data_.try_lock();
    if (!guard) return base::fail("the census is unavailable");
    // Either the lock is taken or an update holds the census; both put the refresh off.
    if (!*guard || (**guard)->updating) return put_off_refresh();
    entries = (**guard)->entries;
    generation = (**guard)->generation;
  }

  std::vector<CensusEntry> kept;
  for (const CensusEntry& e : entries) {
    ORLIX_TRY(std::optional<CpuMask> verified_mask, verify_tracked_process(e));
    if (verified_mask) kept.push_back(e);
  }
  ORLIX_TRY(const std::uint64_t now2, awake_now_ms(clock_));
  ORLIX_TRY_VOID(rule(!failed(), "the census failed"));

  auto guard = data_.lock();
  if (!guard) return base::fail("the census is unavailable");
  Data& data = **guard;
  // Something newer was stored meanwhile: never overwrite it.
  if (data.updating || data.generation != generation) return put_off_refresh();
  ORLIX_TRY_VOID(rule(data.generation != kMax, "the census generation ran out"));
  // The old entries now sit in kept, which was declared before the guard and so is destroyed after
  // the lock is given back.
  data.entries.swap(kept);
  data.generation += 1;
  stores_.fetch_add(1);
  note_verified(now2);
  return {};
}

// Nothing when the lock cannot be had. During an update the result may show entries not yet
// classified, since each step is stored.
std::optional<CensusSnapshot> RendererCensus::snapshot() {
  auto guard = data_.lock();
  if (!guard) return std::nullopt;
  return snapshot_of((*guard)->entries);
}

// Moves with every store and also when an update begins, so a new number does not prove that the
// entries differ.
std::optional<std::uint64_t> RendererCensus::generation() {
  auto guard = data_.lock();
  if (!guard) return std::nullopt;
  return (*guard)->generation;
}

}  // namespace orlix::tool
