#pragma once
// Reads the system's high-contrast and client-area animation settings into the
// record: the colour set, the background brush and reduced motion.
//
// Guarantees: an unreadable setting counts as high contrast on / animations
// off; the old brush stays when a new one cannot be made.
// Thread: the installer's UI thread.
// Errors: false only when the background brush cannot be made.
//
// Usage:
//   if (!ReadSystemSettings(*p, GetTickCount64()) || p->highContrast) {
//     return fail();  // never draw in high contrast
//   }

#include "installer_ui/win32/presentation.hpp"

namespace orlix::installer {

bool ReadSystemSettings(Presentation& p, ULONGLONG now);

}  // namespace orlix::installer
