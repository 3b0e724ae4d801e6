/*
 * Runs two endless loops that end the job through a shared terminator: one judges deadlines and
 * isolation, the other the job's members and their memory. They meet in the re-check flag, which
 * the job watcher raises for a newcomer and the watchdog takes at its next tick. The watchdog's
 * starter waits for the new thread to report its pin; the job watcher's starter returns once the
 * thread runs.
 */
#include "core/tool/watchdog.hpp"

#include <algorithm>
#include <limits>

#include "core/tool/tool_thread.hpp"

namespace orlix::tool {
namespace {

// Stands in for the time when the clock cannot be read. No deadline can be greater, so the
// comparison ends the job on that same tick.
constexpr std::uint64_t kEndOfTime = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// The returned functions hold references, so all three objects must outlive every thread that
// calls them.
IsolationChecks make_isolation_checks(BrowserScheduling& scheduling, BrowserBinding& binding,
                                      RendererCensus& census) {
  return {
      .verify_isolation = [&scheduling, &binding]() -> base::Result<void> {
        ORLIX_TRY_VOID(scheduling.verify_browser_isolation());
        if (binding.attempted()) ORLIX_TRY_VOID(binding.verify_browser_binding());
        return {};
      },
      .refresh_census = [&census](std::uint64_t now) { return census.refresh_renderer_census(now); },
      .browser_ended = [&binding] { return binding.bound_process_ended(); },
  };
}

namespace {

// Asks about the browser only after a check has failed. The function is tested first because
// calling an empty std::function throws.
void end_after_failed_check(const WatchdogContext& context) {
  if (context.checks.browser_ended && context.checks.browser_ended())
    return context.end.end_job(ToolExit::browser_failed);
  abort_tool_viewer(context.end);
}

}  // namespace

void tool_watchdog(WatchdogContext context, ToolSender<ThreadPin> ready) {
  auto pin = context.pin();
  // A report that cannot be delivered ends the job just as a failed pin does, before the first
  // tick.
  if (!pin || !ready.send(*pin)) return abort_tool_viewer(context.end);

  // Zero makes the first tick check at once when the clock already reads more than 1,999 ms.
  std::uint64_t last_check = 0;
  for (;;) {
    context.clock.sleep_ms(kWatchdogTickMs);
    if (context.account_page_time) context.account_page_time();
    const std::uint64_t now = context.clock.awake_ms().value_or(kEndOfTime);
    // The later deadline wins: with 1,030,000 published and a print deadline of 1,120,000, the job
    // runs until 1,120,000. A print deadline of 0 has no effect.
    if (now >= std::max(context.published->load(), context.print->load())) {
      return context.end.end_job(ToolExit::unresponsive);
    }
    // Reading and clearing in one step keeps a request that arrives just afterwards for the next
    // tick; a separate load and store could wipe it out.
    const bool requested = context.recheck->exchange(false);
    // The times are unsigned, so a reading earlier than the last check must give 0 instead of
    // wrapping to a huge gap.
    const std::uint64_t since = now > last_check ? now - last_check : 0;
    if (requested || since > kRecheckAfterMs) {
      if (!context.checks.verify_isolation()) return end_after_failed_check(context);
      // A requested check restarts the period as well: after one at 3,000 ms the next regular one
      // falls at 5,000 ms.
      last_check = now;
    }
    if (!context.checks.refresh_census(now)) return end_after_failed_check(context);
  }
}

bool spawn_tool_watchdog(WatchdogContext context) {
  auto [ready_sender, ready_receiver] = make_tool_channel<ThreadPin>();
  // These are taken out before the context moves into the thread, because the failure path and the
  // wait below still need them.
  AwakeClock& clock = context.clock;
  ToolTerminator& end = context.end;
  const DeadlineCell published = context.published;
  const bool started = start_tool_thread(
      "tool-watchdog", [context = std::move(context), ready = std::move(ready_sender)]() mutable {
        tool_watchdog(std::move(context), std::move(ready));
      });
  if (!started) {
    abort_tool_viewer(end);
    return false;
  }
  return wait_for_tool_thread_ready(std::move(ready_receiver), published, clock, end);
}

bool start_tool_job_watcher(JobWatcherContext context) {
  return start_tool_thread("", [context = std::move(context)]() mutable { watch_tool_job(std::move(context)); });
}

void watch_tool_job(JobWatcherContext context) {
  std::set<ProcessIdentity> met;
  for (;;) {
    context.clock.sleep_ms(kJobWatchPeriodMs);
    auto members = context.system.job_members();
    if (!members) return abort_tool_viewer(context.end);
    // An adoption that failed waits for the tick's memory: a job over its
    // limit ends with 125 whatever failed on the way there. Once one has
    // failed the job ends this tick, so the later newcomers are not adopted.
    bool adoption_failed = false;
    std::uint64_t total = 0;
    for (const ProcessIdentity& member : *members) {
      // The insert comes first, so the viewer's own process is remembered too, but it neither
      // raises the flag nor is adopted.
      if (met.insert(member).second && member.pid != context.system.self_pid()) {
        // Raised before the adoption, so the request stands even if the adoption fails.
        context.recheck->store(true);
        if (context.on_new_member && !adoption_failed) adoption_failed = !context.on_new_member(member);
      }
      auto pss = context.system.pss_bytes(member.pid);
      if (!pss) return abort_tool_viewer(context.end);
      total += pss->value_or(0);
    }
    // Members that ended are forgotten, so the set stays as small as the job.
    std::erase_if(met, [&](const ProcessIdentity& m) {
      return std::find(members->begin(), members->end(), m) == members->end();
    });
    // A total exactly at the limit is still allowed.
    if (total > context.memory_limit) return context.end.end_job(ToolExit::memory_limit);
    if (adoption_failed) return abort_tool_viewer(context.end);
  }
}

}  // namespace orlix::tool
