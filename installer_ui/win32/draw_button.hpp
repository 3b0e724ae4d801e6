#pragma once
// Custom drawing of push buttons in the presentation's style: its own
// carousel buttons and Show details, and the installer's Next and Cancel.
//
// Guarantees: draws only at the pre-paint stage and restores the DC's state;
// the button's own window text is drawn (at most 95 characters).
// Thread: the installer's UI thread, from NM_CUSTOMDRAW.
// Errors: false when it did not draw (the caller then answers CDRF_DODEFAULT).
//
// Usage:
//   auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(lParam);
//   return DrawButton(p, *draw) ? CDRF_SKIPDEFAULT : CDRF_DODEFAULT;

#include <windows.h>

#include <commctrl.h>

#include "installer_ui/win32/presentation.hpp"

namespace orlix::installer {

bool DrawButton(const Presentation& p, const NMCUSTOMDRAW& draw);

}  // namespace orlix::installer
