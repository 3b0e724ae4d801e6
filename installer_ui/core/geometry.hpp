#pragma once
// Integer geometry in the platform's conventions: rectangles are
// left/top/right/bottom with the right and bottom edges exclusive, boxes are
// x/y/width/height as a window is moved. `CenterAndClamp` is the placement
// rule used for the installer window both at attach and at restore.
//
// Guarantees: pure functions, no allocation; arithmetic is done in 64 bits so
// no intermediate step overflows.
// Thread: any.
// Errors: none.
//
// Usage:
//   Rect work{0, 0, 1920, 1040};
//   Rect placed = CenterAndClamp(800, 700, current_window_rect, work);
//   bool inside = PtInRect(carousel_area, Point{x, y});

#include <cstdint>

namespace orlix::installer {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

struct Box {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend constexpr bool operator==(const Box&, const Box&) = default;
};

struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

constexpr std::int32_t Width(const Rect& r) { return r.right - r.left; }
constexpr std::int32_t Height(const Rect& r) { return r.bottom - r.top; }
constexpr Size SizeOf(const Rect& r) { return {Width(r), Height(r)}; }
constexpr Rect ToRect(const Box& b) { return {b.x, b.y, b.x + b.width, b.y + b.height}; }
constexpr Box ToBox(const Rect& r) { return {r.left, r.top, Width(r), Height(r)}; }

// An all-zero rectangle is how the platform reports "no rectangle".
constexpr bool IsZero(const Rect& r) { return r == Rect{}; }

// Left and top inclusive, right and bottom exclusive.
constexpr bool PtInRect(const Rect& r, const Point& p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Moves every edge inwards by `by` (outwards when negative).
constexpr Rect Inset(const Rect& r, std::int32_t by) {
  return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

// Centres a w by h rectangle on `reference` (halves truncated toward zero),
// then pulls it inside `work`: first the right and bottom edges, then the
// left and top edges, so the left and top edges win when it does not fit.
Rect CenterAndClamp(std::int32_t w, std::int32_t h, const Rect& reference, const Rect& work);

}  // namespace orlix::installer
