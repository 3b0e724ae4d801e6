#include "app/program/program_seams.hpp"

#include "app/files/local_files.hpp"
#include "app/quit.hpp"
#include "app/services/desktop_services_seam.hpp"
#include "app/standins/standins.hpp"
#include "app/system_shell_host.hpp"
#include "app/tool/tool_viewers.hpp"
#include "app/updates/shell_updates.hpp"
#include "app/windows/main_shell_windows.hpp"
#include "app/workspace/desktop_workspace.hpp"

namespace orlix::app {

Seams program_seams(ProgramSeamsOptions options) {
  Seams seams{
      .tools = make_tool_viewers({.diagnostics = options.diagnostics}),
      .viewer = inert_isolated_tool_viewer(),
      .files = make_local_files({}),
      .workspace = make_desktop_workspace({}),
      .services = make_desktop_services({}),
      .bridge = inert_bridge(),
      .windows = nullptr,
      .updates = nullptr,
      .host = system_shell_host(),
  };
  // The tray's Quit needs every other seam, filled in below. The quit path
  // does not use the windows seam and the updates seam holds it only
  // weakly, so what the tray keeps makes no cycle.
  auto others = std::make_shared<Seams>();
  seams.windows = main_shell_windows({.main = {.diagnostics = options.diagnostics},
                                      .bridge = seams.bridge,
                                      .quit = [others](fw::AppHandle& app) { quit_app(app, *others); }});
  seams.updates = shell_updates({.windows = seams.windows, .diagnostics = options.diagnostics});
  *others = seams;
  others->windows = nullptr;
  return seams;
}

}  // namespace orlix::app
