#pragma once
// The viewer's one window and the hooks the viewer's application carries.
//
// build_tool_window (the application's set-up hook, UI thread): the window
// "isolated-tool" (window and web view), titled, 1100 x 800, with the
// navigation gate (the page as the one navigation, then nothing), sent to
// the page at once. The page's answer waits in `page_hold`; once the engine
// has asked for it (its processes then exist), in order: the web view
// hardened (`harden`, when given), the folder "downloads" made new in the
// profile folder, the menu ("Print…" Ctrl+P, "Stop and close tool" Esc),
// the heartbeat started, the hold released (the page is answered), the
// heartbeat's start signalled. Without a hold these steps follow the
// window at once; the ones after hardening follow its answer. A window
// that cannot be made fails the set-up hook; a failure of a later step
// goes to `on_setup_failed` and ends the application (run() answers
// fw::kSetupFailedExitCode), as a failed set-up does; the page is then
// never answered.
//
// refuse_tool_commands: every native command a page sends is answered
// "The tool viewer has no native commands." and consumed.
// on_tool_window_event: a close request of "isolated-tool" is prevented and
// the whole job ends with 0; everything else is ignored.
// Thread: the UI thread.
//
// Usage:
//   builder.invoke_handler(refuse_tool_commands)
//          .on_window_event([end](auto& app, auto& w, auto& e) { on_tool_window_event(*end, w, e); })
//          .setup([setup](fw::AppHandle& app) { return build_tool_window(app, setup); });

#include <functional>
#include <memory>
#include <string>

#include "app/tool_viewer/viewer_parts.hpp"
#include "core/tool/awake_clock.hpp"
#include "core/tool/heartbeat.hpp"
#include "core/tool/page_hold.hpp"
#include "core/tool/tool_exit.hpp"
#include "framework/app/app.hpp"
#include "framework/app/window.hpp"
#include "platform/files.hpp"

namespace orlix::app {

inline constexpr std::uint32_t kToolWindowWidth = 1100;
inline constexpr std::uint32_t kToolWindowHeight = 800;
inline constexpr std::string_view kToolDownloadsFolder = "downloads";

struct ToolWindowSetup {
  std::string title;
  std::string profile_folder;
  std::string origin;
  std::string page_address;
  std::shared_ptr<const tool::HeartbeatRecord> heartbeat;
  platform::Files* files = nullptr;
  std::function<std::optional<tool::ToolSender<tool::StartSignal>>(tool::HeartbeatHooks,
                                                                   std::shared_ptr<const tool::HeartbeatRecord>)>
      spawn_heartbeat;
  tool::ThreadPinner pin_heartbeat;
  // Switches off what the page must not have and proves the browser is the
  // viewer's own, before the page is answered. It answers through `done`,
  // on the UI thread, and may return before that: the UI loop runs on
  // while the checks wait for their next look. Absent: nothing to do.
  using HardenDone = std::move_only_function<void(base::Result<void>)>;
  std::function<void(fw::AppHandle& app, fw::Window& window, HardenDone done)> harden;
  // A step after the window failed (UI thread); the application ends next.
  std::function<void(const base::Error& error)> on_setup_failed;
  // Where the private scheme's answers wait for the steps above (the
  // backend's). None: nothing waits.
  std::shared_ptr<tool::ToolPageHold> page_hold{};
};

base::Result<void> build_tool_window(fw::AppHandle& app, const ToolWindowSetup& setup);

bool refuse_tool_commands(fw::Invoke& call);

void on_tool_window_event(tool::ToolTerminator& end, fw::Window& window, fw::WindowEvent& event);

fw::Menu tool_menu();

}  // namespace orlix::app
