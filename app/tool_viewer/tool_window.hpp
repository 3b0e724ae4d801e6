#pragma once
// The viewer's one window and the hooks the viewer's application carries.
//
// build_tool_window (the application's set-up hook, UI thread): the window
// "isolated-tool" (window and web view) on about:blank, titled, 1100 x 800,
// with the navigation gate (about:blank first, then the page, then
// nothing). Once about:blank has loaded, in order: the web view hardened
// (`harden`, when given), the folder "downloads" made new in the profile
// folder, the menu ("Print…" Ctrl+P, "Stop and close tool" Esc), the
// heartbeat started, the page navigated to, the heartbeat's start
// signalled. A window that cannot be made fails the set-up hook; a failure
// after about:blank goes to `on_setup_failed` and ends the application
// (run() answers fw::kSetupFailedExitCode), as a failed set-up does.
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
#include "core/tool/tool_exit.hpp"
#include "framework/app/app.hpp"
#include "framework/app/window.hpp"
#include "platform/files.hpp"

namespace orlix::app {

inline constexpr std::uint32_t kToolWindowWidth = 1100;
inline constexpr std::uint32_t kToolWindowHeight = 800;
inline constexpr std::string_view kToolDownloadsFolder = "downloads";
inline constexpr std::string_view kFirstToolAddress = "about:blank";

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
  // viewer's own, before the page is navigated to. Absent: nothing to do.
  std::function<base::Result<void>(fw::AppHandle& app, fw::Window& window)> harden;
  // A step after about:blank failed (UI thread); the application ends next.
  std::function<void(const base::Error& error)> on_setup_failed;
};

base::Result<void> build_tool_window(fw::AppHandle& app, const ToolWindowSetup& setup);

bool refuse_tool_commands(fw::Invoke& call);

void on_tool_window_event(tool::ToolTerminator& end, fw::Window& window, fw::WindowEvent& event);

fw::Menu tool_menu();

}  // namespace orlix::app
