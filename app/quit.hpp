#pragma once
// The quit path, the one way the main application ends on purpose (the
// tray's Quit, the update card's accept button, closing the main window when
// nothing keeps the program running):
//   1. the desktop services shut down (waits up to their drain limit);
//   2. the bridge stops without publishing a state;
//   3. unless the stored update status is Available, the framework exits
//      with code 0; otherwise the install task takes over the exit (it
//      always ends the program with code 0).
// A missing Shell or a poisoned update-status lock counts as "not Available".
// It acts once: a later call (a second Quit while the services drain or the
// update downloads) returns at once and starts nothing.
//
// Usage:
//   quit_app(app, seams);   // returns once the exit has been asked for or handed on
//
// Thread: the caller's (UI thread for the tray and the window close); it
// blocks that thread while the services drain.

#include "app/seams/seams.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

inline constexpr int kQuitExitCode = 0;

void quit_app(fw::AppHandle& app, const Seams& seams);

}  // namespace orlix::app
