#pragma once
// Starting a bridge program from a LaunchPlan: its arguments, the
// environment of apply_bridge_env, and the standard streams asked for,
// inside a job of its own kept by the plan's job host
// (platform::HostedWorker): whatever the program starts, however it
// detaches, ends with the job, and the job ends when its HostedWorker is
// released or this process dies, however it dies. No working folder is set:
// the program inherits ours.
// A program given by its bare name is looked up on the absolute entries
// of our PATH only (find_program_on_path); not found there is ENOENT, and
// nothing in the working folder is ever run by name.
// Errors: the OsError of the start (ENOENT for a missing program, or for a
// job host that is not there...); start_failure_text words it for the user.
// Thread: any.
//
// Usage:
//   ORLIX_TRY(platform::HostedWorker run, spawn_bridge(plan, {.stdin_mode = Stdio::null,
//       .stdout_mode = Stdio::pipe, .stderr_mode = Stdio::pipe}));

#include <string>
#include <string_view>

#include "core/supervisor/launch_plan.hpp"
#include "platform/folders.hpp"
#include "platform/job_host.hpp"
#include "platform/process.hpp"

namespace orlix::supervisor {

struct BridgeStdio {
  platform::Stdio stdin_mode = platform::Stdio::null;
  platform::Stdio stdout_mode = platform::Stdio::pipe;
  platform::Stdio stderr_mode = platform::Stdio::pipe;
};

// "<program> could not be started — <system text> (os error N)": what the
// user is told when a bridge program does not start.
std::string start_failure_text(std::string_view program, int error_number);

platform::OsResult<platform::HostedWorker> spawn_bridge(
    const LaunchPlan& plan, const BridgeStdio& stdio,
    const platform::EnvironmentLookup& our_env = platform::process_environment());

}  // namespace orlix::supervisor
