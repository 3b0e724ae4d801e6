/*
 * Scales integers by a ratio, computing in 64 bits and rounding halves away from zero. The
 * ScaleToDpi overloads go through MulDiv and inherit its -1; ScaleRounded does its own division
 * and returns the value unchanged for a zero source DPI.
 */
#include "installer_ui/core/dpi.hpp"

#include <cstdint>
#include <limits>

namespace orlix::installer {

std::int32_t MulDiv(std::int32_t value, std::int32_t multiplier, std::int32_t divisor) {
  if (divisor == 0) return -1;
  std::int64_t a = value;
  std::int64_t d = divisor;
  // Moves the sign to the dividend, so the product's sign alone decides the rounding; widening
  // first lets even the smallest 32-bit value be negated.
  if (d < 0) {
    a = -a;
    d = -d;
  }
  // For -3, 144 and 96 the product is -432, and (-432 - 48) / 96 gives -5 for -4.5.
  const std::int64_t product = a * multiplier;
  // Rounding goes away from zero, so the half-divisor is added or taken off
  // by the sign of the result.
  const std::int64_t rounded = product >= 0 ? (product + d / 2) / d : (product - d / 2) / d;
  if (rounded > std::numeric_limits<std::int32_t>::max() || rounded < -std::numeric_limits<std::int32_t>::max()) {
    return -1;
  }
  return static_cast<std::int32_t>(rounded);
}

std::int32_t ScaleToDpi(std::int32_t value, std::uint32_t dpi) {
  return MulDiv(value, static_cast<std::int32_t>(dpi), static_cast<std::int32_t>(kLogicalDpi));
}

Box ScaleToDpi(const Box& logical, std::uint32_t dpi) {
  return {ScaleToDpi(logical.x, dpi), ScaleToDpi(logical.y, dpi), ScaleToDpi(logical.width, dpi),
          ScaleToDpi(logical.height, dpi)};
}

std::int32_t ScaleRounded(std::int32_t value, std::uint32_t from, std::uint32_t to) {
  if (from == 0) return value;
  const std::int64_t p = static_cast<std::int64_t>(value) * static_cast<std::int64_t>(to);
  const std::int64_t half = static_cast<std::int64_t>(from / 2);
  const std::int64_t biased = p >= 0 ? p + half : p - half;
  return static_cast<std::int32_t>(biased / static_cast<std::int64_t>(from));
}

Rect ScaleRounded(const Rect& value, std::uint32_t from, std::uint32_t to) {
  // Edges are scaled, not sizes, so rectangles that share an edge still share it.
  return {ScaleRounded(value.left, from, to), ScaleRounded(value.top, from, to), ScaleRounded(value.right, from, to),
          ScaleRounded(value.bottom, from, to)};
}

}  // namespace orlix::installer
