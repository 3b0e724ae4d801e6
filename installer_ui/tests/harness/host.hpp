#pragma once
// An installer-shaped host for the plug-in: an outer wizard window with Next
// (1), Cancel (2) and Back (3), a branding line, one hidden static, and an
// inner page dialog that is either an install page (progress bar 1004, status
// 1006, Show details 1027) or a stage page (a text and a check box 1200).
// The page records every WM_COMMAND it receives.
//
// Guarantees: windows are created on the calling thread at fixed positions.
// Thread: the thread that builds it runs its messages.
// Errors: none (a failed creation leaves a null handle the checks catch).
//
// Usage:
//   Host host = BuildHost({.install = true});
//   HWND frame = api.attach(host.outer, host.inner, pictures);
//   Pump(200);

#include <windows.h>

#include <vector>

namespace harness {

struct Command {
  int id;
  int code;
  HWND sender;
};

struct HostOptions {
  bool install = false;        // install page, else a stage page
  bool showDetails = true;     // install page: a 1027 button
  bool nextButton = true;      // outer item 1
  int extraChildren = 0;       // statics added to the outer window
};

struct Host {
  HWND outer = nullptr;
  HWND inner = nullptr;
  HWND next = nullptr;
  HWND cancel = nullptr;
  HWND back = nullptr;
  HWND progress = nullptr;
  HWND status = nullptr;
  HWND details = nullptr;
  HWND checkBox = nullptr;
  HWND hiddenStatic = nullptr;
};

Host BuildHost(const HostOptions& options);
void DestroyHost(Host& host);

// Commands received by every page dialog since the last clear.
std::vector<Command>& PageCommands();

// Runs the message loop for about `ms` milliseconds.
void Pump(DWORD ms);

// Dispatches every message posted before the call (not the paints and timer
// ticks that come due meanwhile).
void PumpPending();

// Runs the message loop until `window` has handled one timer tick: what the
// plug-in does on its own happens on that tick. False when none came within
// five seconds.
bool PumpUntilTimerTick(HWND window);

}  // namespace harness
