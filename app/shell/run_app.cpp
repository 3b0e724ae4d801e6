/*
 * Sorts a start by its arguments and carries it through to an exit code. The viewer switch is
 * tested first, then the classified arguments, so a viewer or tools-only start never reads the
 * origin. What is left builds the main application step by step, and the first step that fails
 * ends the start with one diagnostic.
 */
#include "app/shell/run_app.hpp"

#include <utility>

#include "app/context/context_thread.hpp"
#include "app/shell/error_box.hpp"
#include "core/shell/launch_arguments.hpp"
#include "core/shell/origin.hpp"

namespace orlix::app {
namespace {

// The text goes through "%s", so a percent sign in an error message is printed as it is.
int fatal(std::FILE* diagnostics, const std::string& line) {
  std::fprintf(diagnostics, "%s\n", line.c_str());
  std::fflush(diagnostics);
  return kFatalExitCode;
}

int run_viewer(RunAppInputs& inputs) {
  auto context = run_context_thread(inputs.pages);
  if (!context) return report_start_failure(context.error(), inputs.diagnostics);
  auto table = tool::parse_tool_compatibility_table(inputs.compatibility_table_text);
  if (!table)
    return fatal(inputs.diagnostics,
                 std::string(kToolTableUnreadable) + " \xE2\x80\x94 " + table.error().message);
  auto ran = inputs.seams.viewer->run_isolated_tool_viewer(std::move(*context), std::move(*table));
  // A viewer error changes only what the user sees: the exit code stays 0, unlike a context or
  // table failure.
  if (!ran) show_error_box(inputs.platform.dialogs.get(), viewer_error_box_text(ran.error().message), inputs.diagnostics);
  return 0;
}

}  // namespace

bool is_isolated_tool_viewer_mode(std::span<const std::string> argv) {
  // An exact count: the switch followed by "x" makes three arguments and goes on to the ordinary
  // sorting.
  return argv.size() == 2 && argv[1] == kToolViewerSwitch;
}

// The result views one of two constants, never the argument, so it stays valid after the error is
// gone.
std::string_view viewer_error_box_text(std::string_view viewer_error) {
  // Other viewer errors are internal detail; the user gets one sentence
  // that says what to check.
  return viewer_error == kFourToolsOpen ? kFourToolsOpen : kViewerCouldNotStart;
}

int run_app(RunAppInputs inputs) {
  if (is_isolated_tool_viewer_mode(inputs.argv)) return run_viewer(inputs);

  shell::LaunchArguments arguments = shell::classify_arguments(inputs.argv);
  if (!arguments.main_app) {
    inputs.seams.tools->run_tools_only(arguments.tool_files, inputs.working_folder,
                                       inputs.platform.dialogs.get());
    return 0;
  }

  auto origin = shell::normalize_origin(inputs.origin_text);
  if (!origin) return fatal(inputs.diagnostics, shell::unusable_origin_message(inputs.origin_text, origin.error()));

  // The arguments are moved out here; nothing below may read them.
  fw::AppBuilder builder = main_app_builder({.seams = inputs.seams,
                                             .platform = inputs.platform,
                                             .argv = inputs.argv,
                                             .arguments = std::move(arguments),
                                             .working_folder = inputs.working_folder,
                                             .origin = *origin,
                                             .diagnostics = inputs.diagnostics,
                                             .on_started = std::move(inputs.on_started)});
  if (inputs.runtime) builder.runtime_options(*inputs.runtime);
  if (inputs.resource_folder) builder.resource_folder(*inputs.resource_folder);

  auto context = run_context_thread(inputs.pages);
  if (!context) return report_start_failure(context.error(), inputs.diagnostics);
  // Replaces the whole entry, and must come before the context is handed to the backend factory
  // and moved into the build.
  if (inputs.updater_settings) context->config.plugins.insert_or_assign("updater", *inputs.updater_settings);

  // The factory only reads the context, which the build then takes over.
  auto backend = inputs.make_backend(*context);
  if (!backend) return fatal(inputs.diagnostics, std::string(kFailedToStart) + " \xE2\x80\x94 " + backend.error().message);
  auto app = builder.build(std::move(*context), std::move(*backend));
  if (!app) return fatal(inputs.diagnostics, std::string(kFailedToStart) + " \xE2\x80\x94 " + app.error().message);
  return app->run();
}

}  // namespace orlix::app
