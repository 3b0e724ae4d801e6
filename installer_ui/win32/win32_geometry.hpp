#pragma once
// Conversions between the platform's RECT/POINT and the core's geometry, and
// the monitor work-area lookup every placement starts from.
//
// Guarantees: plain conversions; `NearestWorkArea` reports failure instead of
// guessing a monitor.
// Thread: any (the plug-in calls it on the installer's UI thread).
// Errors: false from `NearestWorkArea` when the monitor data is unavailable.
//
// Usage:
//   Rect r = FromRECT(window_rect);
//   RECT back = ToRECT(r);
//   Rect work, monitor;
//   if (!NearestWorkArea(outer, &work, &monitor)) return false;

#include <windows.h>

#include "installer_ui/core/geometry.hpp"

namespace orlix::installer {

inline Rect FromRECT(const RECT& r) {
  return {static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top), static_cast<std::int32_t>(r.right),
          static_cast<std::int32_t>(r.bottom)};
}
inline RECT ToRECT(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
inline Point FromPOINT(const POINT& p) { return {static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)}; }

// Work area and full rectangle of the monitor nearest to `window`.
bool NearestWorkArea(HWND window, Rect* work, Rect* monitor);

}  // namespace orlix::installer
