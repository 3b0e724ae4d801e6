#pragma once
// One "Send to Orlix" run, from its job to its report, on the calling
// thread: the program runs to its end (no time limit) and its outputs are
// read side by side.
//   1. The environment: a dry run for a new sheet gets the map without
//      credentials; every other job needs usable credentials (token store
//      and base address, usable_credentials) and a free "no-config.toml"
//      path, else the report is {2, kNeedsCredentialsText} and nothing runs;
//      so is a token store that cannot be read, whose error text goes to
//      the diagnostics as "Orlix Desktop: the bridge token could not be
//      read — <error>".
//   2. The command line (send_args); a name the bridge could take for its
//      own option gives {-1, refused_name_text} and nothing runs.
//   3. run_once: {its code, its text}; a start or collection failure gives
//      {-1, "<program> could not be started — <system text>"}.
// The token reaches the run only through VORNA_ACCESS_TOKEN in its
// environment; it is never part of a report.
// Thread: any; runs share nothing and may run side by side.
//
// Usage:
//   SendContext context{.program = bridge_exe_path(own_path), .job_host = host, .env = inputs,
//                       .store = &store, .base_url = read_bridge_base_url()};
//   emit_to_label("settings", "shell://send-report", run_send_job(job, context));

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/bridge_tool/send_request.hpp"
#include "core/bridge_tool/token_status.hpp"
#include "core/supervisor/launch_plan.hpp"
#include "platform/folders.hpp"

namespace orlix::bridge_tool {

struct SendContext {
  std::string program;
  std::string job_host;  // orlix_job_host: the run's job (supervisor/spawn_bridge.hpp)
  supervisor::BridgeEnvInputs env;
  TokenStore* store = nullptr;
  std::optional<std::string> base_url;
  platform::EnvironmentLookup our_env = platform::process_environment();  // PATH for a bare name
  std::FILE* diagnostics = stderr;
};

Json run_send_job(const SendJob& job, const SendContext& context);

}  // namespace orlix::bridge_tool
