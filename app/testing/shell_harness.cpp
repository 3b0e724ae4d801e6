/*
 * Assembles the main application on the headless backend from recorded or substituted parts and
 * runs it for one test. A test sets options and seams before start(), which copies what it takes
 * from them; the shared fakes can still be inspected while the application runs. The page driver
 * works on the same backend as the run, and the destructor ends the run before either goes away.
 */
#include "app/testing/shell_harness.hpp"

#include "app/context/app_context.hpp"
#include "core/shell/launch_arguments.hpp"
#include "core/shell/origin.hpp"

namespace orlix::app::testing {

ShellHarness::ShellHarness(HarnessOptions options_in) : options(std::move(options_in)) {}

ShellHarness::~ShellHarness() {
  // Stop the loop before the fakes it calls go away.
  if (run && run->started() && backend->running()) run->stop(0);
  run.reset();
}

PlatformParts ShellHarness::platform() const {
  return PlatformParts{.instance_channel = hub->channel(),
                       .dialogs = dialogs,
                       .launcher = launcher,
                       .updater = updater->builder()};
}

bool ShellHarness::start() {
  auto context = build_app_context(fw::EmbeddedPages{});
  if (!context) return false;
  if (options.refuse_capability) context->authority = fw::acl::CommandAuthority::refuse_all();
  if (options.updater_settings) context->config.plugins.insert_or_assign("updater", *options.updater_settings);
  // A copy, so options.services replaces the seam for this run while the public seams member stays
  // as the test left it.
  Seams running = seams;
  if (options.services) running.services = options.services;
  fw::AppBuilder builder = main_app_builder({.seams = std::move(running),
                                             .platform = platform(),
                                             .argv = options.argv,
                                             .arguments = shell::classify_arguments(options.argv),
                                             .working_folder = options.working_folder,
                                             .origin = *shell::normalize_origin(kTestOrigin),
                                             .diagnostics = options.diagnostics,
                                             .on_started = options.on_started});
  if (options.runtime) builder.runtime_options(*options.runtime);
  if (options.resource_folder) builder.resource_folder(*options.resource_folder);
  run.emplace(std::move(builder), std::move(*context), backend);
  // A run that failed to start stays in place but is not waited for: the wait below is for a
  // started run.
  if (!run->started()) return false;
  backend->wait_until_started();
  return true;
}

}  // namespace orlix::app::testing
