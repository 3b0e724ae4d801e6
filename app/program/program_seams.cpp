#include "app/program/program_seams.hpp"

#include "app/bridge/desktop_bridge.hpp"
#include "app/files/local_files.hpp"
#include "app/services/desktop_services_seam.hpp"
#include "app/shell/quit.hpp"
#include "app/shell/system_shell_host.hpp"
#include "app/standins/standins.hpp"
#include "app/tool_launcher/tool_viewers.hpp"
#include "app/tool_viewer/isolated_tool_viewer.hpp"
#include "app/updates/shell_updates.hpp"
#include "app/windows/main_shell_windows.hpp"
#include "app/workspace/desktop_workspace.hpp"

namespace orlix::app {

Seams program_seams(ProgramSeamsOptions options) {
  // The bridge refreshes the tray through the windows seam, which is built
  // after it and holds it: the bridge only looks it up.
  auto windows_seam = std::make_shared<std::weak_ptr<ShellWindows>>();
  auto host = system_shell_host();
  Seams seams{
      .tools = make_tool_viewers({.diagnostics = options.diagnostics}),
      .viewer = options.viewer ? isolated_tool_viewer(std::move(*options.viewer)) : inert_isolated_tool_viewer(),
      .files = make_local_files({}),
      .workspace = make_desktop_workspace({}),
      .services = make_desktop_services({}),
      .bridge = make_desktop_bridge({.windows = [windows_seam] { return windows_seam->lock(); },
                                     .host = host,
                                     .credentials = options.credentials}),
      .windows = nullptr,
      .updates = nullptr,
      .host = host,
  };
  // The tray's Quit needs every other seam, filled in below. The quit path
  // does not use the windows seam and the updates seam holds it only
  // weakly, so what the tray keeps makes no cycle.
  auto others = std::make_shared<Seams>();
  seams.windows = main_shell_windows({.main = {.diagnostics = options.diagnostics},
                                      .bridge = seams.bridge,
                                      .quit = [others](fw::AppHandle& app) { quit_app(app, *others); }});
  *windows_seam = seams.windows;
  seams.updates = shell_updates({.windows = seams.windows, .diagnostics = options.diagnostics});
  *others = seams;
  others->windows = nullptr;
  return seams;
}

}  // namespace orlix::app
