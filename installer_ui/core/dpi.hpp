#pragma once
// Logical-to-device pixel conversion. Everything in the presentation is laid
// out in logical pixels (96 dpi); `ScaleToDpi` turns them into device pixels
// the way the platform's MulDiv does, and `ScaleRounded` rescales geometry
// saved at one DPI to another, rounding halves away from zero.
//
// Guarantees: pure, exact integer arithmetic in 64 bits; the results match
// the platform's MulDiv bit for bit, including its -1 for a zero divisor or a
// result outside the 32-bit range.
// Thread: any.
// Errors: none (MulDiv's -1 is a value, as on the platform).
//
// Usage:
//   int height = -ScaleToDpi(29, dpi);                    // font height
//   int x = ScaleRounded(saved.left, attach_dpi, dpi_now);
//   Rect r = ScaleRounded(saved_rect, attach_dpi, dpi_now);

#include <cstdint>

#include "installer_ui/core/geometry.hpp"

namespace orlix::installer {

inline constexpr std::uint32_t kLogicalDpi = 96;

// value × multiplier / divisor rounded to the nearest integer, halves away
// from zero; -1 when divisor is 0 or the result does not fit in 32 bits.
std::int32_t MulDiv(std::int32_t value, std::int32_t multiplier, std::int32_t divisor);

// MulDiv(value, dpi, 96).
std::int32_t ScaleToDpi(std::int32_t value, std::uint32_t dpi);

// Each of x, y, width and height scaled on its own (as a window is moved).
Box ScaleToDpi(const Box& logical, std::uint32_t dpi);

// value × to / from, halves away from zero; value unchanged when from is 0.
std::int32_t ScaleRounded(std::int32_t value, std::uint32_t from, std::uint32_t to);

// Coordinate by coordinate.
Rect ScaleRounded(const Rect& value, std::uint32_t from, std::uint32_t to);

}  // namespace orlix::installer
