#pragma once
// The quit path, the one way the main application ends on purpose (the
// tray's Quit, the update card's accept button, closing the main window when
// nothing keeps the program running). At once the single instance stops
// taking hand-overs (a later start waits for this one to end and then runs
// as the first), the folder picker and the Save dialog are refused (a
// command that would open one answers as if it had been cancelled), the
// quit is marked in Shell so that nothing but the install shows a window
// any more, and, on the caller's turn of the UI loop, every window and the
// tray icon are hidden: the program is gone for the user. Then, on the
// blocking pool, never on the UI thread:
//   1. the desktop services shut down (waits up to their drain limit);
//   2. the bridge stops without publishing a state;
//   3. unless the stored update status is Available, the exit with code 0
//      is posted to the UI loop; otherwise the install task takes over the
//      exit (it always ends the program with code 0).
// The UI loop keeps running while the stops run: posted tasks, emits and
// the install's error box go on being served.
// A missing Shell or a poisoned update-status lock counts as "not Available".
// The stops run once: a later call (a second Quit while the services drain
// or the update downloads) hides the windows again and starts nothing.
//
// Usage:
//   quit_app(app, seams);   // returns at once; the program ends later
//
// Thread: any; on the UI thread (the tray, the window close, the card's
// listener) the windows are hidden before it returns, elsewhere the hiding
// is posted to the UI loop. It never waits for the stops.

#include <chrono>

#include "app/seams/seams.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

inline constexpr int kQuitExitCode = 0;

// How long a later start waits for a quitting instance to end before it
// gives up (and fails to start). The longest way out is the services' drain
// (45 s), the bridge's stop (seconds), then the install: a fresh feed check
// (a 30 s connect and 60 s in all), the installer's download within its own
// bound (2048 s, the updater's deadline on the whole download), and the
// installer's start. Forty minutes outlasts all of it; app/main.cpp, where
// those parts are wired, checks so when it compiles.
inline constexpr std::chrono::minutes kLaterStartWaitLimit{40};

void quit_app(fw::AppHandle& app, const Seams& seams);

}  // namespace orlix::app
