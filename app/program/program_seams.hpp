#pragma once
// app/program owns the choice of the seams the program runs with: the real
// module of each, or its stand-in where the part is not there.
//
// The seams this build of the program runs with: the real modules where
// they have landed, the stand-ins (app/standins) elsewhere. A module that
// lands changes its one line here.
//   real: local files (app/files), local folders (app/workspace), the
//         desktop services and assistant (app/services), the STAAD bridge
//         (app/bridge), the shell's windows (app/windows), the update check
//         and install (app/updates), what set-up reads from the system
//         (system_shell_host), the tool viewer's launcher (app/tool_launcher);
//   real when given: the tool viewer process (app/tool_viewer);
//   stand-in: the tool viewer's process when none is given.
//
// Usage:
//   inputs.seams = program_seams({.diagnostics = stderr});
//
// Thread: the start-up thread.

#include <cstdio>
#include <optional>

#include "app/seams/seams.hpp"
#include "app/tool_viewer/viewer_parts.hpp"
#include "platform/credential_store.hpp"

namespace orlix::app {

struct ProgramSeamsOptions {
  // Where the main window writes what it could not set up (icon, marker),
  // the install what it could not install, and where a message goes that
  // no box can show.
  std::FILE* diagnostics = stderr;
  // The viewer process's real parts; absent: the viewer cannot run.
  std::optional<RealViewerInputs> viewer{};
  // Where the bridge keeps its token; absent: the system's store. It must
  // outlive the seams.
  platform::CredentialStore* credentials = nullptr;
};

Seams program_seams(ProgramSeamsOptions options);

}  // namespace orlix::app
