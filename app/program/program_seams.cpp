#include "app/program/program_seams.hpp"

#include "app/files/local_files.hpp"
#include "app/quit.hpp"
#include "app/services/desktop_services_seam.hpp"
#include "app/standins/standins.hpp"
#include "app/system_shell_host.hpp"
#include "app/windows/main_shell_windows.hpp"

namespace orlix::app {

Seams program_seams(ProgramSeamsOptions options) {
  Seams seams{
      .tools = inert_tool_viewers(),
      .viewer = inert_isolated_tool_viewer(),
      .files = make_local_files({}),
      .workspace = inert_workspace(),
      .services = make_desktop_services({}),
      .bridge = inert_bridge(),
      .windows = nullptr,
      .updates = unconfigured_updates(),
      .host = system_shell_host(),
  };
  // The tray's Quit needs every other seam; the quit path does not use the
  // windows seam, so this copy without it makes no cycle.
  seams.windows = main_shell_windows({.main = {.diagnostics = options.diagnostics},
                                      .bridge = seams.bridge,
                                      .quit = [others = seams](fw::AppHandle& app) { quit_app(app, others); }});
  return seams;
}

}  // namespace orlix::app
