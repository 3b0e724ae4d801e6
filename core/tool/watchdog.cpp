#include "core/tool/watchdog.hpp"

#include <algorithm>
#include <limits>

namespace orlix::tool {
namespace {

constexpr std::uint64_t kEndOfTime = std::numeric_limits<std::uint64_t>::max();

}  // namespace

void tool_watchdog(WatchdogContext context) {
  auto pin = context.pin();
  if (!pin || !context.ready.send(*pin)) return abort_tool_viewer(context.end);

  std::uint64_t last_check = 0;
  for (;;) {
    context.clock.sleep_ms(kWatchdogTickMs);
    const std::uint64_t now = context.clock.awake_ms().value_or(kEndOfTime);
    if (now >= std::max(context.published->load(), context.print->load())) {
      return context.end.end_job(ToolExit::unresponsive);
    }
    const bool requested = context.recheck->exchange(false);
    const std::uint64_t since = now > last_check ? now - last_check : 0;
    if (requested || since > kRecheckAfterMs) {
      if (!context.checks.verify_isolation()) return abort_tool_viewer(context.end);
      last_check = now;
    }
    if (!context.checks.refresh_census(now)) return abort_tool_viewer(context.end);
  }
}

void watch_tool_job(JobWatcherContext context) {
  std::set<ProcessIdentity> met;
  for (;;) {
    context.clock.sleep_ms(kJobWatchPeriodMs);
    auto members = context.system.job_members();
    if (!members) return abort_tool_viewer(context.end);
    std::uint64_t total = 0;
    for (const ProcessIdentity& member : *members) {
      if (met.insert(member).second && member.pid != context.system.self_pid()) {
        context.recheck->store(true);
        if (context.on_new_member) context.on_new_member(member);
      }
      auto pss = context.system.pss_bytes(member.pid);
      if (!pss) return abort_tool_viewer(context.end);
      total += pss->value_or(0);
    }
    // Members that ended are forgotten, so the set stays as small as the job.
    std::erase_if(met, [&](const ProcessIdentity& m) {
      return std::find(members->begin(), members->end(), m) == members->end();
    });
    if (total > context.memory_limit) return context.end.end_job(ToolExit::memory_limit);
  }
}

}  // namespace orlix::tool
