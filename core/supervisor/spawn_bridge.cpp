/*
 * Turns a LaunchPlan into a program running under the job host, and words a failed start for the
 * user. spawn_bridge settles the program's path first, then the environment, and hands both to
 * HostedWorker::start.
 */
#include "core/supervisor/spawn_bridge.hpp"

#include <cerrno>

#include "platform/program_search.hpp"

namespace orlix::supervisor {

std::string start_failure_text(std::string_view program, int error_number) {
  return std::string(program) + " could not be started \u2014 " + platform::os_error_text(error_number);
}

platform::OsResult<platform::HostedWorker> spawn_bridge(const LaunchPlan& plan, const BridgeStdio& stdio,
                                                        const platform::EnvironmentLookup& our_env) {
  std::string program = plan.program;
  // A name with a slash anywhere, even a relative path, skips the search. An unset PATH is
  // searched as an empty one.
  if (program.find('/') == std::string::npos) {
    auto found = platform::find_program_on_path(program, our_env("PATH").value_or(""));
    // Whatever made the lookup fail, the caller gets ENOENT, with the bare name in the message.
    if (!found) return platform::fail_os(ENOENT, "cannot start " + program);
    program = std::move(*found);
  }
  // Nothing is spawned from these options: they only carry what apply_bridge_env sets over to the
  // host's start options.
  platform::SpawnOptions environment;
  apply_bridge_env(environment, plan.environment);
  auto started = platform::HostedWorker::start({.host_program = plan.job_host,
                                                .program = std::move(program),
                                                .arguments = plan.arguments,
                                                .environment = std::move(environment.environment),
                                                .inherit_environment = environment.inherit_environment,
                                                .drop_inherited = std::move(environment.drop_inherited),
                                                .stdin_mode = stdio.stdin_mode,
                                                .stdout_mode = stdio.stdout_mode,
                                                .stderr_mode = stdio.stderr_mode});
  if (!started) return std::unexpected(std::move(started.error().os));
  return std::move(*started);
}

}  // namespace orlix::supervisor
