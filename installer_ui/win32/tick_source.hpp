#pragma once
// The millisecond tick count behind every timing decision of the plug-in:
// the carousel's countdown, the settings and DPI check interval, the slide
// transition and the attach time.
//
// Guarantees: never goes back while a presentation is live. The deliverable
// reads the system's tick count (tick_source_system.cpp); the Wine harness's
// copy of the plug-in (tick_source_harness.cpp) lets the harness hold and
// move the tick, so its cases turn slides without waiting real seconds.
// Thread: the installer's UI thread.
// Errors: none.
//
// Usage:
//   const ULONGLONG now = PresentationTick();
//   if (Tick(p.carousel, now)) ShowSlide(p, /*animate=*/true);

#include <windows.h>

namespace orlix::installer {

ULONGLONG PresentationTick();

}  // namespace orlix::installer
