/*
 * Turns a started event loop into the running shell by calling the seams in turn and registering
 * what they yield as managed state. Command-line files are handed on first, then permissions,
 * state, windows and listeners are put in place, and the first update check is left to run by
 * itself. A step wrapped in ORLIX_TRY ends the set-up at its error, so later steps can rely on
 * those before them.
 */
#include "app/shell/setup.hpp"

#include <memory>
#include <utility>

#include "app/shell/shell_listeners.hpp"
#include "app/shell/shell_state.hpp"
#include "core/shell/remote_capability.hpp"

namespace orlix::app {

base::Result<void> setup_main_app(fw::AppHandle& app, const Seams& seams, const shell::LaunchArguments& arguments,
                                  const std::string& working_folder, const std::string& origin,
                                  std::FILE* diagnostics) {
  seams.tools->open_tool_files(app, arguments.tool_files, working_folder);
  seams.tools->start_tool_reaper(app);
  seams.files->open_command_line_files(app, arguments.other_arguments, working_folder);

  // Before any window exists: the deployed origin is the only page that may
  // call the desktop commands, and only in `main`.
  ORLIX_TRY_VOID(app.add_capability_json(shell::remote_capability_text(origin)));

  shell::ProxyConfig proxy = seams.host->read_proxy();
  std::unique_ptr<shell::DesktopSettingsStore> settings = seams.host->open_settings();
  // Takes over the proxy and settings by move, so both have to be read before this line.
  app.manage(std::make_shared<Shell>(origin, std::move(proxy), std::move(settings)));
  seams.bridge->register_state(app);
  seams.services->register_services_state(app);
  seams.services->register_ollama_state(app);

  ORLIX_TRY(const std::string data_folder, seams.host->local_data_folder(app.config()));
  seams.workspace->load_workspace_state(app, data_folder + "/" + std::string(kRecentFoldersFile));

  ORLIX_TRY_VOID(seams.windows->build_main_window(app, origin));
  if (auto tray = seams.windows->build_tray(app); !tray) {
    // The precision argument bounds the print, since a string_view need not end in a zero byte.
    std::fprintf(diagnostics, "%.*s%s\n", static_cast<int>(kTrayNotInstalled.size()), kTrayNotInstalled.data(),
                 tray.error().message.c_str());
    std::fflush(diagnostics);
  }

  ORLIX_TRY_VOID(register_shell_listeners(app, seams));

  app.runtime().spawn([updates = seams.updates, app]() mutable { updates->run_update_check(app); });
  return {};
}

}  // namespace orlix::app
