#pragma once
// app/shell owns the shell's assembly and life cycle: the process entry and
// its three kinds of start (this header), the main application's assembly
// (main_app), set-up and what it reads from the system (setup,
// system_shell_host), the application-wide listeners (shell_listeners), what
// window events mean (window_events), the quit path (quit), a later start
// handed over (second_instance), the shell's own state (shell_state), the
// entry's error box (error_box) and the tool compatibility table the program
// carries (program_table). The program's main() (app/main.cpp) only picks the
// real platform parts and calls run_app.
//
// The process entry: decides which of three kinds of process this start is
// and runs it.
//   1. Tool viewer: the only argument after the program name is
//      kToolViewerSwitch. The context is built on its thread, the
//      compatibility table parsed (a table that does not parse: one stderr
//      line, 101), the viewer runs; its error is shown in the error box (the
//      "four tools" text word for word, any other as the generic text).
//      Exit code 0.
//   2. Tools-only: the sorted arguments need no main application. Each tool
//      file goes to a viewer of its own and the start waits for them. No
//      window, no context, no single-instance check. Exit code 0.
//   3. Main application: the compiled-in origin is normalised (unusable: one
//      stderr line naming ORLIX_DESKTOP_ORIGIN, exit code 101, no window);
//      the builder is assembled (main_app.hpp); the context is built on its
//      8 MiB thread (failure: one stderr line, 101); the backend is made and
//      the application built and run (failure: "Orlix Desktop failed to
//      start — <error>", 101). A later start hands over and returns 0.
// Every input comes in as a parameter so tests can drive each branch.
//
// Usage:
//   return run_app({.argv = argv, .origin_text = ORLIX_DESKTOP_ORIGIN, .pages = pages,
//                   .seams = program_seams({}), .platform = parts, .make_backend = make_gtk_backend});
//
// Thread: the main thread, which becomes the UI thread in the main branch.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/seams/seams.hpp"
#include "app/shell/main_app.hpp"
#include "core/tool/compatibility.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

inline constexpr std::string_view kToolViewerSwitch = "--orlix-isolated-tool-viewer";
inline constexpr int kFatalExitCode = 101;
inline constexpr std::string_view kFailedToStart = "Orlix Desktop failed to start";
inline constexpr std::string_view kToolTableUnreadable =
    "The installed tool compatibility table could not be read; the build validates it, so this build is broken";
inline constexpr std::string_view kFourToolsOpen =
    "Four Orlix tools are already open. Close one tool and open this file again.";
inline constexpr std::string_view kViewerCouldNotStart =
    "The isolated tool viewer could not start. Check that Orlix Desktop and its required WebKitGTK runtime are "
    "installed.";

using BackendFactory = std::function<base::Result<std::shared_ptr<fw::Backend>>(const fw::AppContext&)>;

struct RunAppInputs {
  std::vector<std::string> argv;      // program name first
  std::string origin_text;            // the compiled-in origin, as built
  std::string working_folder;         // empty when it could not be read
  fw::EmbeddedPages pages;
  Seams seams;
  PlatformParts platform;
  BackendFactory make_backend;
  std::optional<fw::RuntimeOptions> runtime;  // the framework's defaults when absent
  // The program's resources (the tray icon); the program's own folder when
  // absent.
  std::optional<std::string> resource_folder{};
  // The tool viewer's compatibility table, as JSON text: the one compiled
  // into this build, or a test build's own.
  std::string compatibility_table_text = std::string(tool::tool_compatibility_table_text());
  std::FILE* diagnostics = stderr;
  // The main application only: see MainAppParts::on_started.
  std::function<void(fw::AppHandle&)> on_started{};
  // Tests only: replaces the context's `updater` entry, so a run can have a
  // key and feed of its own. The program runs with the build's.
  std::optional<nlohmann::ordered_json> updater_settings{};
};

// The arguments after the program name are exactly the viewer switch.
bool is_isolated_tool_viewer_mode(std::span<const std::string> argv);

// What the viewer branch shows for a viewer error.
std::string_view viewer_error_box_text(std::string_view viewer_error);

int run_app(RunAppInputs inputs);

}  // namespace orlix::app
