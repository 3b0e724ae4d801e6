#include "app/program/program_seams.hpp"

#include "app/files/local_files.hpp"
#include "app/services/desktop_services_seam.hpp"
#include "app/standins/standins.hpp"
#include "app/system_shell_host.hpp"
#include "app/tool/tool_viewers.hpp"
#include "app/updates/shell_updates.hpp"
#include "app/windows/main_shell_windows.hpp"
#include "app/workspace/desktop_workspace.hpp"

namespace orlix::app {

Seams program_seams(ProgramSeamsOptions options) {
  // "Connection details…" opens nothing until the Settings window lands.
  auto windows = main_shell_windows({.main = {.diagnostics = options.diagnostics, .open_settings_window = {}}});
  return Seams{
      .tools = make_tool_viewers({.diagnostics = options.diagnostics}),
      .viewer = inert_isolated_tool_viewer(),
      .files = make_local_files({}),
      .workspace = make_desktop_workspace({}),
      .services = make_desktop_services({}),
      .bridge = inert_bridge(),
      .windows = windows,
      .updates = shell_updates({.windows = windows, .diagnostics = options.diagnostics}),
      .host = system_shell_host(),
  };
}

}  // namespace orlix::app
