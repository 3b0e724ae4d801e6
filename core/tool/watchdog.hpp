#pragma once
// The viewer's watchdog thread ("tool-watchdog") and its job watcher.
//
// tool_watchdog pins itself, reports ready, then every 100 ms:
//   - brings the page's time up to date (account_page_time);
//   - ends the job with 124 once now >= max(published, print deadline); a
//     clock that cannot be read counts as the end of time;
//   - takes the re-check flag, and when it was set or more than 1,999 ms
//     passed since the last re-check, re-verifies browser isolation (the
//     seal, and the binding once it exists); a failure is 126;
//   - refreshes the renderer census with the current time (the largest
//     time when the clock cannot be read); a failure is 126.
//
// watch_tool_job stands in for a job's completion port: every 1,000 ms it
// lists the job's members; a member it has not met before sets the
// re-check flag and is handed to on_new_member (which gives it the
// browser's processors); the Pss of all members together above the memory
// limit (2 GiB) ends the job with 125. A member that ends during the count
// adds nothing; a listing or a reading that fails on a live member is 126.
// A member that could not be given the browser's processors is 126 once
// the same tick's memory is known to lie within the limit: over it, the
// end is 125.
//
// Both bodies never return in a real viewer; with a test's recording
// terminator they return right after asking for the end.
// Thread: each body on its own thread; the flag and deadlines are atomics.
//
// Usage:
//   if (!start_tool_job_watcher({.system = system, .clock = clock, .end = end, .recheck = flag,
//                                .on_new_member = adopt})) return fatal();
//   if (!spawn_tool_watchdog({published, print, flag, clock, end, pin,
//                             make_isolation_checks(scheduling, binding, census)})) return;

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "core/tool/awake_clock.hpp"
#include "core/tool/browser_binding.hpp"
#include "core/tool/browser_scheduling.hpp"
#include "core/tool/heartbeat.hpp"
#include "core/tool/lease_table.hpp"
#include "core/tool/process_system.hpp"
#include "core/tool/renderer_census.hpp"
#include "core/tool/tool_channel.hpp"
#include "core/tool/tool_exit.hpp"

namespace orlix::tool {

inline constexpr std::uint64_t kRecheckAfterMs = 1'999;
inline constexpr std::uint64_t kJobWatchPeriodMs = 1'000;
inline constexpr std::uint64_t kJobMemoryLimitBytes = 2'147'483'648;

using RecheckFlag = std::shared_ptr<std::atomic<bool>>;

struct IsolationChecks {
  std::function<base::Result<void>()> verify_isolation;
  std::function<base::Result<void>(std::uint64_t now_ms)> refresh_census;
  // Whether the bound browser process has ended. A check that fails because
  // the browser died is the browser's failure (127), which its own watch
  // reports too; whichever sees it first must give the same end. Absent:
  // every failed check is lost isolation.
  std::function<bool()> browser_ended;
};

// The real checks: the seal's re-check and, once a binding was attempted,
// the binding's; the census refresh.
IsolationChecks make_isolation_checks(BrowserScheduling& scheduling, BrowserBinding& binding,
                                      RendererCensus& census);

// Everything a watchdog uses lives as long as the viewer process.
struct WatchdogContext {
  DeadlineCell published;
  DeadlineCell print;
  RecheckFlag recheck;
  AwakeClock& clock;
  ToolTerminator& end;
  ThreadPinner pin;
  IsolationChecks checks;
  // Runs at every tick before the deadline is judged, so that the clock
  // (the page's time) is up to date; absent: nothing to update.
  std::function<void()> account_page_time{};
};

void tool_watchdog(WatchdogContext context, ToolSender<ThreadPin> ready);

// Starts "tool-watchdog" and waits for its ready report against the
// published deadline (wait_for_tool_thread_ready). False when the viewer is
// ending: the thread could not start or did not report in time (126).
bool spawn_tool_watchdog(WatchdogContext context);

struct JobWatcherContext {
  ToolProcessSystem& system;
  AwakeClock& clock;
  ToolTerminator& end;
  RecheckFlag recheck;
  // A failure ends the job (see above).
  std::function<base::Result<void>(const ProcessIdentity& member)> on_new_member;
  std::uint64_t memory_limit = kJobMemoryLimitBytes;
};

void watch_tool_job(JobWatcherContext context);

// Starts the job watcher on an unnamed thread; false when no thread could
// be started (a fatal error for the viewer's start).
bool start_tool_job_watcher(JobWatcherContext context);

}  // namespace orlix::tool
