/*
 * Centres a window on one rectangle, then shifts it into another without changing its size.
 */
#include "installer_ui/core/geometry.hpp"

namespace orlix::installer {

Rect CenterAndClamp(std::int32_t w, std::int32_t h, const Rect& reference, const Rect& work) {
  // 64-bit so that a huge reference or work area cannot overflow mid-way.
  std::int64_t x = static_cast<std::int64_t>(reference.left) +
                   (static_cast<std::int64_t>(reference.right) - reference.left - w) / 2;
  // Division truncates toward zero: a height of 200 on a reference from 0 to 101 gives -99 / 2 =
  // -49, not -50.
  std::int64_t y = static_cast<std::int64_t>(reference.top) +
                   (static_cast<std::int64_t>(reference.bottom) - reference.top - h) / 2;
  if (x + w > work.right) x = static_cast<std::int64_t>(work.right) - w;
  if (y + h > work.bottom) y = static_cast<std::int64_t>(work.bottom) - h;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  // Narrowing waits until the clamps have tied both values to the work area.
  const auto left = static_cast<std::int32_t>(x);
  const auto top = static_cast<std::int32_t>(y);
  return {left, top, left + w, top + h};
}

}  // namespace orlix::installer
