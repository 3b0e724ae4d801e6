#pragma once
// Size and place of the installer window while the presentation is attached,
// DPI changes, and the full restore of the installer window at detach.
//
// Guarantees: `PickWindowSize` chooses 776 by 630 or 632 by 484 logical
// pixels, whichever fits the work area first; `PlaceHostWindow` moves nothing
// when the monitor is unknown; `RestoreHostWindow` has no failure path and
// skips windows that no longer exist.
// Thread: the installer's UI thread.
// Errors: false from `PickWindowSize` and `ApplyDpi` (the caller refuses or
// detaches).
//
// Usage:
//   if (!PickWindowSize(*p)) return fail();
//   PlaceHostWindow(*p, /*initial=*/true);
//   ...
//   RestoreHostWindow(*p, focus_was_inside);

#include "installer_ui/win32/presentation.hpp"

namespace orlix::installer {

bool PickWindowSize(Presentation& p);
void PlaceHostWindow(Presentation& p, bool initial);
bool ApplyDpi(Presentation& p, UINT newDpi);
void RestoreHostWindow(Presentation& p, bool focusWasInside);

}  // namespace orlix::installer
