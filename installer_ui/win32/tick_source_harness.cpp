// The harness's copy of the plug-in: one extra export sets the tick the
// presentation sees, so a case can step through a 6000 ms countdown
// exactly. The deliverable has no such export (see tick_source_system.cpp).
#include "installer_ui/win32/tick_source.hpp"

namespace {

// 0: follow the system's tick count.
ULONGLONG held_tick = 0;

}  // namespace

extern "C" __declspec(dllexport) void __stdcall OrlixHarnessHoldTick(ULONGLONG tick) { held_tick = tick; }

namespace orlix::installer {

ULONGLONG PresentationTick() { return held_tick != 0 ? held_tick : GetTickCount64(); }

}  // namespace orlix::installer
