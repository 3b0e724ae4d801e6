#pragma once
// app/seams owns the shell's seams: one header per subsystem the shell wires
// but does not own, and this one, which holds them all. Headers only: each
// seam's real module has a folder of its own.
//
// The shell's seams to the parts it wires but does not own, one header per
// subsystem (beside this one): local worksheets, folders, the tool viewer,
// the desktop services and assistant, the STAAD bridge, the shell's own
// windows and tray, updates, and what set-up reads from the system. Start-up,
// set-up, the event listeners and the command dispatcher call only these, so
// a module that lands replaces one implementation and nothing else changes.
//
// Guarantees every implementation keeps:
//   - Requests arrive read: the dispatcher reads each command's arguments
//     strictly from the call text (core/<domain> readers) before a seam sees
//     them; a seam never reads raw arguments.
//   - Calls named "handle_*", "relay_*", "pick_*" block and run on the
//     blocking pool, never on the UI thread (the dispatcher's one generic
//     task checks it); "call_*" and "run_send" block too.
//   - Nothing here throws on purpose; an exception that escapes a blocking
//     step is that step's failure (the dispatcher answers its fixed sentence).
//
// Usage:
//   Seams seams = program_seams({.diagnostics = stderr});   // app/program
//   seams.bridge = std::make_shared<RealBridge>();           // a module that landed
//   auto builder = main_app_builder({.seams = seams, ...});

#include <memory>

#include <nlohmann/json.hpp>

#include "app/seams/bridge.hpp"
#include "app/seams/local_files.hpp"
#include "app/seams/services.hpp"
#include "app/seams/shell_host.hpp"
#include "app/seams/shell_windows.hpp"
#include "app/seams/tool_viewers.hpp"
#include "app/seams/updates.hpp"
#include "app/seams/workspace.hpp"

namespace orlix::app {

using Json = nlohmann::ordered_json;

struct Seams {
  std::shared_ptr<ToolViewers> tools;
  std::shared_ptr<IsolatedToolViewer> viewer;
  std::shared_ptr<LocalFiles> files;
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<Services> services;
  std::shared_ptr<Bridge> bridge;
  std::shared_ptr<ShellWindows> windows;
  std::shared_ptr<Updates> updates;
  std::shared_ptr<ShellHost> host;
};

}  // namespace orlix::app
