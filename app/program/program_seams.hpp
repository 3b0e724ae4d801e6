#pragma once
// The seams this build of the program runs with: the real modules where
// they have landed, the stand-ins (app/standins) elsewhere. A module that
// lands changes its one line here.
//   real: local files (app/files), local folders (app/workspace), the
//         desktop services and assistant (app/services), the shell's
//         windows (app/windows), the update check and install
//         (app/updates), what set-up reads from the system
//         (system_shell_host), the tool viewer's launcher (app/tool);
//   stand-ins: the tool viewer's process, the STAAD bridge.
//
// Usage:
//   inputs.seams = program_seams({.diagnostics = stderr});
//
// Thread: the start-up thread.

#include <cstdio>

#include "app/seams/seams.hpp"

namespace orlix::app {

struct ProgramSeamsOptions {
  // Where the main window writes what it could not set up (icon, marker),
  // the install what it could not install, and where a message goes that
  // no box can show.
  std::FILE* diagnostics = stderr;
};

Seams program_seams(ProgramSeamsOptions options);

}  // namespace orlix::app
