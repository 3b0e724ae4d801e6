#pragma once
// The set-up hook of the main application: runs once on the UI thread when
// the event loop has started, before anything else, and builds everything the
// shell needs, in this order:
//   1. the command line's tool files go to viewers; the viewer reaper starts;
//   2. every argument goes to the local-file opener;
//   3. the run-time capability (the seven commands for "<origin>/*" in the
//      window `main`) is added to the framework's permissions — an error
//      fails the start;
//   4. the effective proxy settings; 5. desktop.json;
//   6. Shell; 7. Bridge (Off); 8. DesktopServices ("off"); 9. Ollama;
//   10. the per-user data folder (an error fails the start) and the
//       workspace state with its recent folders;
//   11. the main window — an error fails the start;
//   12. the tray — an error is one stderr line and set-up goes on;
//   13. the listeners (shell_listeners.hpp);
//   14. the first update check, as a task nobody waits for.
// A failed start returns the error; the framework then writes one stderr
// line and ends the run with exit code 101. Nothing done before is undone.
//
// Usage:
//   builder.setup([=](fw::AppHandle& app) { return setup_main_app(app, seams, args, cwd, origin, stderr); });
//
// Thread: UI thread (the framework's set-up hook).

#include <cstdio>
#include <string>

#include "app/seams/seams.hpp"
#include "core/shell/launch_arguments.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

inline constexpr std::string_view kTrayNotInstalled = "Orlix Desktop: the tray icon was not installed \xE2\x80\x94 ";
inline constexpr std::string_view kRecentFoldersFile = "recent-folders.json";

base::Result<void> setup_main_app(fw::AppHandle& app, const Seams& seams, const shell::LaunchArguments& arguments,
                                  const std::string& working_folder, const std::string& origin,
                                  std::FILE* diagnostics);

}  // namespace orlix::app
