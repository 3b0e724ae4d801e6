#pragma once
// The shell's window seam: the real main window (build, show, placement on
// close, the sign-in callback link and the way back from the wait page),
// the update card's closing (when there is one), and two parts this build
// does not have yet: the update card (open_update_window succeeds and opens
// nothing) and the tray (build_tray succeeds and shows nothing).
//
// Usage:
//   seams.windows = main_shell_windows({.main = {.diagnostics = stderr}});
//
// Thread: as ShellWindows says per call.

#include <memory>

#include "app/seams/shell_windows.hpp"
#include "app/windows/main_window.hpp"

namespace orlix::app {

inline constexpr std::string_view kUpdateWindowLabel = "update";

struct MainShellWindowsOptions {
  MainWindowOptions main{};
};

std::shared_ptr<ShellWindows> main_shell_windows(MainShellWindowsOptions options);

}  // namespace orlix::app
