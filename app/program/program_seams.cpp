#include "app/program/program_seams.hpp"

#include "app/files/local_files.hpp"
#include "app/services/desktop_services_seam.hpp"
#include "app/standins/standins.hpp"
#include "app/system_shell_host.hpp"
#include "app/windows/main_shell_windows.hpp"
#include "app/workspace/desktop_workspace.hpp"

namespace orlix::app {

Seams program_seams(ProgramSeamsOptions options) {
  return Seams{
      .tools = inert_tool_viewers(),
      .viewer = inert_isolated_tool_viewer(),
      .files = make_local_files({}),
      .workspace = make_desktop_workspace({}),
      .services = make_desktop_services({}),
      .bridge = inert_bridge(),
      // "Connection details…" opens nothing until the Settings window lands.
      .windows = main_shell_windows({.main = {.diagnostics = options.diagnostics, .open_settings_window = {}}}),
      .updates = unconfigured_updates(),
      .host = system_shell_host(),
  };
}

}  // namespace orlix::app
