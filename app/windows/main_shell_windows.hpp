#pragma once
// app/windows owns the shell's own windows and tray: the main window (its
// build, placement, full-screen key, navigation guard and sign-in wait), the
// Settings window, the update card, the tray, and the address the local pages
// are served under; this header puts them together as the window seam.
//
// The shell's window seam, whole: the main window (build, show, placement
// on close, the sign-in callback link and the way back from the wait page),
// the Settings window (also behind the main menu's "Connection details…"),
// the update card, and the tray with its menu refresh.
//
// Usage:
//   seams.windows = main_shell_windows({.main = {.diagnostics = stderr},
//                                       .bridge = seams.bridge,
//                                       .quit = [seams](fw::AppHandle& app) { quit_app(app, seams); }});
//
// Thread: as ShellWindows says per call.

#include <functional>
#include <memory>

#include "app/seams/bridge.hpp"
#include "app/seams/shell_windows.hpp"
#include "app/windows/main_window.hpp"

namespace orlix::app {

struct MainShellWindowsOptions {
  // Its open_settings_window is this seam's own when left empty.
  MainWindowOptions main{};
  // What the Settings window and the tray show and switch.
  std::shared_ptr<Bridge> bridge;
  // The tray's "Quit".
  std::function<void(fw::AppHandle&)> quit;
};

std::shared_ptr<ShellWindows> main_shell_windows(MainShellWindowsOptions options);

}  // namespace orlix::app
