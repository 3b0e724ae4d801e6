/*
 * Checks the engine version, then looks up the browser process, seals and binds it by pid and
 * looks it up again, so that the later steps rest on one identity. The two watches are armed only
 * after these proofs and the census comes last; a step that fails returns at once with its
 * sentence.
 */
#include "app/tool_viewer/harden_tool_view.hpp"

#include <utility>

#include "core/tool/browser_process.hpp"

namespace orlix::app {
namespace {

base::Result<void> refused(std::string_view sentence) { return base::fail(std::string(sentence)); }

base::Result<platform::ProcessIdentity> browser_process(const ToolHardening& parts) {
  tool::ToolProcessSystem& system = parts.topology.system();
  ORLIX_TRY(std::vector<tool::JobProgram> listing, tool::list_job_programs(system));
  return tool::find_browser_process(listing, parts.kinds, system.self_pid());
}

}  // namespace

void LateNotice::arm(std::function<void()> receiver) {
  std::lock_guard lock(mutex_);
  receiver_ = std::move(receiver);
}

void LateNotice::raise() const {
  // The receiver is copied under the lock and called outside it, so a receiver may itself arm or
  // raise this notice without deadlock.
  std::function<void()> receiver;
  {
    std::lock_guard lock(mutex_);
    receiver = receiver_;
  }
  if (receiver) receiver();
}

base::Result<void> harden_tool_view(std::optional<fw::EngineVersion> engine, const ToolHardening& parts) {
  if (!engine || *engine < kOldestToolEngine) return refused(kEngineTooOld);

  ORLIX_TRY(const platform::ProcessIdentity browser, browser_process(parts));
  if (!parts.scheduling.seal_browser_scheduling(browser.pid)) return refused(kAffinityTopologyUnavailable);
  if (!parts.binding.bind_browser_process(browser.pid)) return refused(kBrokerSchedulingUnavailable);
  // A browser that restarted during the steps above is not the one sealed.
  auto again = browser_process(parts);
  // A second lookup that fails counts as a changed identity too, and its own sentence is dropped.
  if (!again || *again != browser) return refused(kBrowserIdentityChanged);
  if (!parts.binding.verify_browser_binding() || !parts.scheduling.sealed() ||
      !parts.topology.check_viewer_threads())
    return refused(kBrokerSealUnavailable);
  ORLIX_TRY_VOID(parts.census.check_browser_membership());

  tool::ToolTerminator& end = parts.end;
  ORLIX_TRY_VOID(parts.watch_browser_end(browser, [&end] { end.end_job(tool::ToolExit::browser_failed); }));
  tool::RendererCensus& census = parts.census;
  // `post` is copied because the closure outlives this call and `parts` may be a temporary; the
  // census and the terminator are held by reference and must outlive the last raise.
  parts.membership_notice.arm([post = parts.post_check, &census, &end] {
    const bool posted = post([&census, &end] {
      if (!census.check_browser_membership()) end.end_job(tool::ToolExit::isolation_lost);
    });
    // A membership that can no longer be proved is lost.
    if (!posted) end.end_job(tool::ToolExit::isolation_lost);
  });

  if (!parts.census.establish_renderer_census()) return refused(kRendererPolicyUnavailable);
  return {};
}

}  // namespace orlix::app
