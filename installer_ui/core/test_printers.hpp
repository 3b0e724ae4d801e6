#pragma once
// Readable failure messages for the geometry records in GoogleTest output.
// Test-only; included by the tests of this folder.
//
// Usage:
//   #include "installer_ui/core/test_printers.hpp"
//   EXPECT_EQ(rect, (Rect{0, 0, 10, 10}));  // prints "Rect{0, 0, 10, 10}" on failure

#include <ostream>

#include "installer_ui/core/card_geometry.hpp"
#include "installer_ui/core/geometry.hpp"

namespace orlix::installer {

inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "Rect{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
inline void PrintTo(const Box& b, std::ostream* os) {
  *os << "Box{" << b.x << ", " << b.y << ", " << b.width << ", " << b.height << "}";
}
inline void PrintTo(const Size& s, std::ostream* os) { *os << "Size{" << s.width << ", " << s.height << "}"; }
inline void PrintTo(const Point& p, std::ostream* os) { *os << "Point{" << p.x << ", " << p.y << "}"; }
inline void PrintTo(const RectF& r, std::ostream* os) {
  *os << "RectF{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

}  // namespace orlix::installer
