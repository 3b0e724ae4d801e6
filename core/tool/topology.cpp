/*
 * Works out the processor layout and holds the viewer's threads to it. The policy is computed on
 * first use and read by the later steps, so it has to be asked for before a thread is pinned, as
 * pin_tool_thread does. Pinning and checking share two sets of thread ids under control_mutex_:
 * one for threads on their way to the control CPU, one for those that have arrived. The checks use
 * them to decide which threads to narrow and which must sit exactly on the control CPU.
 */
#include "core/tool/topology.hpp"

#include <algorithm>
#include <bit>

#include "core/tool/isolation_rule.hpp"

namespace orlix::tool {
namespace {

TopologyPolicy refused(std::string why) {
  TopologyPolicy policy;
  policy.failed = true;
  policy.failure = std::move(why);
  return policy;
}

}  // namespace

TopologyPolicy compute_tool_topology(const base::Result<TopologyFacts>& facts) {
  if (!facts) return refused(facts.error().message);
  CpuMask online = 0;
  for (const unsigned cpu : facts->online) {
    // Tested before the shift below, because shifting by the mask's width or more is undefined.
    if (cpu >= 64) return refused("an online CPU lies outside the first processor group");
    const CpuMask bit = CpuMask{1} << cpu;
    if (online & bit) return refused("the online CPU list names a CPU twice");
    online |= bit;
  }
  if (!facts->isolated.empty()) return refused("a CPU is isolated from the scheduler");
  const CpuMask mask = facts->main_thread_mask;
  if (std::popcount(mask) < 2) return refused("the process may use fewer than two CPUs");
  if (!within(mask, online)) return refused("the process mask names a CPU that is not online");
  TopologyPolicy policy;
  policy.failed = false;
  policy.host_mask = mask;
  // Keeps only the lowest set bit. For mask 1100 in binary, ~mask + 1 ends in 0100, so the control
  // mask is 0100 and 1000 is left for helpers.
  policy.control_mask = mask & (~mask + 1);
  policy.base_nice = facts->main_thread_nice;
  return policy;
}

const TopologyPolicy& ToolTopology::policy() {
  // policy_ is not written again after this call, so the returned reference can be read without a
  // lock.
  std::call_once(computed_, [this] { policy_ = compute_tool_topology(system_.topology_facts()); });
  return policy_;
}

base::Result<void> ToolTopology::check_viewer_threads() {
  auto checked = narrow_and_check_threads();
  // Five looks have four pauses between them, up to 400 ms of waiting. Each look takes and drops
  // control_mutex_ itself, so a thread can register for pinning during a pause.
  for (int look = 1; look < kBreachLooks && !checked; ++look) {
    system_.pause_ms(kBreachLookGapMs);
    checked = narrow_and_check_threads();
  }
  return checked;
}

base::Result<void> ToolTopology::narrow_and_check_threads() {
  const TopologyPolicy& p = policy();
  ORLIX_TRY_VOID(rule(!p.failed, p.failure));
  std::lock_guard lock(control_mutex_);
  ORLIX_TRY(std::vector<ThreadSchedule> listed, system_.own_threads());
  bool narrowed = false;
  for (const ThreadSchedule& t : listed) {
    if (control_threads_.contains(t.tid) || pinning_threads_.contains(t.tid)) continue;
    // With host mask 1111 and control mask 0001, a thread on 0011 is cut to 0010, while one on
    // 0001 has no helper CPU and gets 1110.
    const CpuMask wanted = p.helper_mask(t.mask);
    if (wanted == t.mask) continue;
    ORLIX_TRY(const bool present, system_.set_own_thread_affinity(t.tid, wanted));
    narrowed = narrowed || present;
  }
  std::vector<ThreadSchedule> threads;
  // The first listing is out of date once a mask was changed, so the checks below judge what the
  // system reports now.
  if (narrowed) {
    ORLIX_TRY(threads, system_.own_threads());
  } else {
    threads = std::move(listed);
  }
  for (const ThreadSchedule& t : threads) {
    // Threads being pinned were skipped by the narrowing but are held to the host mask here, like
    // the others.
    ORLIX_TRY_VOID(rule(t.mask != 0 && within(t.mask, p.host_mask),
                        "a thread of the viewer runs outside the viewer's processors"));
    if (control_threads_.contains(t.tid)) {
      ORLIX_TRY_VOID(rule(t.mask == p.control_mask, "a control thread left the control processor"));
    }
  }
  return {};
}

base::Result<CpuMask> ToolTopology::settled_process_affinity(int pid, CpuMask narrow_to,
                                                             const std::function<bool(CpuMask)>& holds,
                                                             const std::function<base::Result<void>()>& again) {
  // A failed narrowing leaves the threads as they were: the look decides.
  const auto look = [&] {
    (void)system_.narrow_widened_threads(pid, narrow_to);
    return system_.process_affinity(pid);
  };
  auto mask = look();
  // A failed read is looked at again just like a refused mask. The result may still be a mask that
  // holds refuses, so the caller has to test it.
  for (int n = 1; n < kBreachLooks && !(mask && holds(*mask)); ++n) {
    system_.pause_ms(kBreachLookGapMs);
    if (again) ORLIX_TRY_VOID(again());
    mask = look();
  }
  return mask;
}

base::Result<int> ToolTopology::viewer_nice() {
  ORLIX_TRY(std::vector<ThreadSchedule> threads, system_.own_threads());
  // On Linux the main thread's id equals the process id.
  const int main_tid = system_.self_pid();
  const auto main = std::find_if(threads.begin(), threads.end(),
                                 [main_tid](const ThreadSchedule& t) { return t.tid == main_tid; });
  ORLIX_TRY_VOID(rule(main != threads.end(), "the viewer's main thread is not listed"));
  // Libraries may lower their own threads (Mesa's shader-cache thread runs
  // at nice 19); none may run above the viewer.
  for (const ThreadSchedule& t : threads) {
    // A higher nice value means a lower priority: with the main thread at 0, a thread at 19 passes
    // and one at -1 fails.
    ORLIX_TRY_VOID(rule(t.nice >= main->nice, "a thread of the viewer runs above the viewer's priority"));
  }
  return main->nice;
}

base::Result<ThreadPin> ToolTopology::pin_tool_thread(std::string_view, ThreadChecks checks) {
  ORLIX_TRY(const int own_nice, system_.current_thread_nice());
  // The upper bound leaves room for the browser's step: 14 + 5 is 19, the weakest nice value Linux
  // has.
  ORLIX_TRY_VOID(rule(own_nice >= 0 && own_nice <= kHighestBaseNice, "the thread's priority is not supported"));
  const int tid = system_.current_thread_id();
  ORLIX_TRY_VOID(rule(tid != 0, "the thread has no id"));
  const TopologyPolicy& p = policy();
  ORLIX_TRY_VOID(rule(!p.failed, p.failure));
  ORLIX_TRY_VOID(rule(own_nice == p.base_nice, "the thread's priority differs from the viewer's"));
  {
    // From here the checks leave this thread's mask to it.
    std::lock_guard lock(control_mutex_);
    pinning_threads_.insert(tid);
  }
  // Called without the lock, since the checks inside take control_mutex_ themselves and would
  // deadlock. The result is kept rather than returned at once, so that the id leaves
  // pinning_threads_ on failure too.
  auto pinned = pin_registered_thread(p, tid, own_nice, checks);
  std::lock_guard lock(control_mutex_);
  pinning_threads_.erase(tid);
  return pinned;
}

base::Result<ThreadPin> ToolTopology::pin_registered_thread(const TopologyPolicy& p, int tid, int own_nice,
                                                            ThreadChecks checks) {
  const bool check_here = checks == ThreadChecks::around_pin;
  if (check_here) ORLIX_TRY_VOID(check_viewer_threads());

  // A check may have moved this thread onto the helper CPUs before it was
  // known as one being pinned, so any mask within the host mask will do.
  ORLIX_TRY(const CpuMask previous, system_.current_thread_affinity());
  ORLIX_TRY_VOID(rule(previous != 0 && within(previous, p.host_mask),
                      "the thread runs outside the viewer's processors"));
  ORLIX_TRY_VOID(system_.set_current_thread_affinity(p.control_mask));
  {
    // Known as a control thread only once it is on the control processor:
    // a check running meanwhile on another thread must not see a control
    // thread that has not moved yet.
    std::lock_guard lock(control_mutex_);
    control_threads_.insert(tid);
  }
  // Read back from the system, so that the pin reports the mask in force and not just the one
  // asked for.
  ORLIX_TRY(const CpuMask now_pinned, system_.current_thread_affinity());
  ORLIX_TRY_VOID(rule(now_pinned == p.control_mask, "the thread did not move to the control processor"));
  // This thread now counts as a control thread, so this second check also covers its own mask.
  if (check_here) ORLIX_TRY_VOID(check_viewer_threads());
  ORLIX_TRY(const int nice_after, system_.current_thread_nice());
  ORLIX_TRY_VOID(rule(nice_after == own_nice, "the thread's priority changed while it was pinned"));
  return ThreadPin{.host_mask = p.host_mask,
                   .control_mask = p.control_mask,
                   .group = p.group,
                   .previous_mask = previous,
                   .thread_id = tid,
                   .thread_nice = own_nice,
                   .base_nice = p.base_nice};
}

}  // namespace orlix::tool
