#include "core/supervisor/spawn_bridge.hpp"

#include <cerrno>

#include "platform/program_search.hpp"

namespace orlix::supervisor {

std::string start_failure_text(std::string_view program, int error_number) {
  return std::string(program) + " could not be started \u2014 " + platform::os_error_text(error_number);
}

platform::OsResult<platform::ChildProcess> spawn_bridge(const LaunchPlan& plan, const BridgeStdio& stdio,
                                                        const platform::EnvironmentLookup& our_env) {
  std::string program = plan.program;
  if (program.find('/') == std::string::npos) {
    auto found = platform::find_program_on_path(program, our_env("PATH").value_or(""));
    if (!found) return platform::fail_os(ENOENT, "cannot start " + program);
    program = std::move(*found);
  }
  platform::SpawnOptions options{.program = std::move(program),
                                 .arguments = plan.arguments,
                                 .stdin_mode = stdio.stdin_mode,
                                 .stdout_mode = stdio.stdout_mode,
                                 .stderr_mode = stdio.stderr_mode};
  apply_bridge_env(options, plan.environment);
  return platform::ChildProcess::spawn(options);
}

}  // namespace orlix::supervisor
