#include "app/shell/second_instance.hpp"

#include <utility>

#include "app/shell/shell_state.hpp"
#include "core/shell/launch_arguments.hpp"
#include "framework/plugins/deep_link.hpp"

namespace orlix::app {

bool on_second_instance(fw::AppHandle& app, const Seams& seams, std::vector<std::string> arguments,
                        std::string working_folder) {
  // Nothing opened now would outlive the exit, and nothing may show: the
  // later start opens its files itself once this program has ended.
  if (quitting(app)) return false;
  if (auto links = app.try_state<fw::DeepLinks>()) (void)links->handle_cli_arguments(arguments);
  (void)app.runtime().spawn_blocking(
      [app, seams, arguments = std::move(arguments), working_folder = std::move(working_folder)]() mutable {
        handle_second_instance(app, seams, arguments, working_folder);
      });
  return true;
}

void handle_second_instance(fw::AppHandle& app, const Seams& seams, const std::vector<std::string>& arguments,
                            const std::string& working_folder) {
  // No quit check here: the start was taken and confirmed, and the later
  // start has ended. The window's own show refuses once the quit has begun.
  const shell::LaunchArguments sorted = shell::classify_arguments(arguments);
  seams.tools->open_tool_files(app, sorted.tool_files, working_folder);
  seams.files->open_command_line_files(app, sorted.other_arguments, working_folder);
  if (sorted.main_app) seams.windows->show_main_window(app);
}

}  // namespace orlix::app
