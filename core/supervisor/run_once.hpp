#pragma once
// One-shot bridge runs ("send", "refresh"): the program runs to its end
// with its input from the null device, in a job of its own
// (spawn_bridge.hpp), and both outputs are read side by side, so a run that
// floods one while we wait on the other cannot stall. When the run has
// ended (or this process dies meanwhile) its job ends: nothing it started
// stays behind.
//   - The first kRunKeepBytes (4 MiB) of each output are kept, the rest is
//     read and dropped. There is no time limit: a run that never ends keeps
//     the calling thread, until this process ends and the run with it.
//   - text: the standard output decoded as UTF-8 (each ill-formed sequence
//     a U+FFFD); when the standard error holds anything but white space, a
//     line feed (unless the text is empty or ends in one) and the whole
//     standard error, decoded the same way, follow.
//   - code: the exit code (0-255), or 128 + N for a run killed by signal N.
// Errors: the OsError of the start (ENOENT for a missing program...) or of
// reading and waiting; a run whose outputs cannot be read is killed first.
// Thread: any; runs block only their own thread and share nothing.
//
// Usage:
//   auto run = run_once(one_shot_plan(program, job, env));
//   if (!run) report(-1, program + " could not be started — " + os_error_text(run.error().code));

#include <cstddef>
#include <string>
#include <string_view>

#include "core/supervisor/launch_plan.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

namespace orlix::supervisor {

inline constexpr std::size_t kRunKeepBytes = std::size_t{4} << 20;

struct RunOutput {
  std::string text;
  int code = 0;
  friend bool operator==(const RunOutput&, const RunOutput&) = default;
};

platform::OsResult<RunOutput> run_once(
    const LaunchPlan& plan, const platform::EnvironmentLookup& our_env = platform::process_environment());

std::string compose_run_text(std::string_view out, std::string_view err);
int run_exit_code(const platform::ExitStatus& status);

}  // namespace orlix::supervisor
