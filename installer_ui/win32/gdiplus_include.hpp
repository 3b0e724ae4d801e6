#pragma once
// The one place the GDI+ headers are included. They expect the platform's
// min/max helpers in scope, which windows.h leaves out under NOMINMAX.
//
// Guarantees: the Gdiplus namespace and the conversions from core colours
// and rectangles to GDI+ values.
// Thread: any.
// Errors: none.
//
// Usage:
//   Gdiplus::SolidBrush brush(ToGdiplus(kAccent));
//   graphics.FillRectangle(&brush, ToGdiplus(rect));

#include <windows.h>
// Lean windows.h leaves out the property types GDI+ needs.
#include <objidl.h>

#include <algorithm>

namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus

#include <gdiplus.h>

#include "installer_ui/core/card_geometry.hpp"
#include "installer_ui/core/colors.hpp"

namespace orlix::installer {

inline Gdiplus::Color ToGdiplus(const Color& c) { return Gdiplus::Color(c.a, c.r, c.g, c.b); }

inline Gdiplus::RectF ToGdiplus(const RectF& r) {
  return Gdiplus::RectF(static_cast<Gdiplus::REAL>(r.x), static_cast<Gdiplus::REAL>(r.y),
                        static_cast<Gdiplus::REAL>(r.width), static_cast<Gdiplus::REAL>(r.height));
}

inline RectF ToRectF(const Rect& r) {
  return {static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(Width(r)),
          static_cast<double>(Height(r))};
}

// Four corner arcs and a closed figure; narrow shapes become capsules.
void AddRoundedRect(Gdiplus::GraphicsPath& path, const RectF& rect, double radius);

}  // namespace orlix::installer
