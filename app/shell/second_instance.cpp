#include "app/shell/second_instance.hpp"

#include <utility>

#include "app/shell/shell_state.hpp"
#include "core/shell/launch_arguments.hpp"
#include "framework/plugins/deep_link.hpp"

namespace orlix::app {

void on_second_instance(fw::AppHandle& app, const Seams& seams, std::vector<std::string> arguments,
                        std::string working_folder) {
  // Taken just before the quit refused hand-overs: nothing opened now would
  // outlive the exit, and nothing may show.
  if (quitting(app)) return;
  if (auto links = app.try_state<fw::DeepLinks>()) (void)links->handle_cli_arguments(arguments);
  (void)app.runtime().spawn_blocking(
      [app, seams, arguments = std::move(arguments), working_folder = std::move(working_folder)]() mutable {
        handle_second_instance(app, seams, arguments, working_folder);
      });
}

void handle_second_instance(fw::AppHandle& app, const Seams& seams, const std::vector<std::string>& arguments,
                            const std::string& working_folder) {
  if (quitting(app)) return;
  const shell::LaunchArguments sorted = shell::classify_arguments(arguments);
  seams.tools->open_tool_files(app, sorted.tool_files, working_folder);
  seams.files->open_command_line_files(app, sorted.other_arguments, working_folder);
  if (sorted.main_app) seams.windows->show_main_window(app);
}

}  // namespace orlix::app
