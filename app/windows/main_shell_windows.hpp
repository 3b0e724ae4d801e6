#pragma once
// The shell's window seam with the real main window: build, show, placement
// on close, the sign-in callback link and the way back from the wait page.
// The tray and the update card are not part of it: they go to `others`
// (the basic stand-ins until their modules land).
//
// Usage:
//   Seams seams = inert_seams();
//   seams.windows = main_shell_windows({.main = {.diagnostics = stderr},
//                                       .others = seams.windows});
//
// Thread: as ShellWindows says per call.

#include <memory>

#include "app/seams.hpp"
#include "app/windows/main_window.hpp"

namespace orlix::app {

struct MainShellWindowsOptions {
  MainWindowOptions main{};
  // build_tray and close_update_window go here; null: no tray, no card.
  std::shared_ptr<ShellWindows> others{};
};

std::shared_ptr<ShellWindows> main_shell_windows(MainShellWindowsOptions options);

}  // namespace orlix::app
