/*
 * Converts window coordinates between physical and logical pixels by multiplying or dividing by a
 * scale that passes through sane() first. Integer results are rounded and then clamped by the
 * saturate functions, while logical results stay doubles and keep their fraction. The variant
 * overloads hand a logical value to the plain overloads.
 */
#include "framework/backend/geometry.hpp"

#include <cmath>
#include <limits>

namespace orlix::fw {

// Casting a double that does not fit the integer type is undefined behaviour, so NaN and both
// limits are answered before the cast.
std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::uint32_t saturate_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Scale factors at or below zero are treated as 1: a broken monitor report
// must not turn every coordinate into infinity.
namespace {
double sane(double scale) { return scale > 0 && std::isfinite(scale) ? scale : 1.0; }
}  // namespace

PhysicalPosition to_physical(LogicalPosition p, double scale) {
  // Rounded first because the cast cuts the fraction off: 3 at scale 1.5 is 4.5 and becomes 5, not
  // 4.
  return {saturate_i32(std::round(p.x * sane(scale))), saturate_i32(std::round(p.y * sane(scale)))};
}
PhysicalSize to_physical(LogicalSize s, double scale) {
  return {saturate_u32(std::round(s.width * sane(scale))),
          saturate_u32(std::round(s.height * sane(scale)))};
}
LogicalPosition to_logical(PhysicalPosition p, double scale) {
  return {p.x / sane(scale), p.y / sane(scale)};
}
LogicalSize to_logical(PhysicalSize s, double scale) {
  return {s.width / sane(scale), s.height / sane(scale)};
}
PhysicalPosition to_physical(const Position& p, double scale) {
  if (auto* phys = std::get_if<PhysicalPosition>(&p)) return *phys;
  return to_physical(std::get<LogicalPosition>(p), scale);
}
PhysicalSize to_physical(const Size& s, double scale) {
  if (auto* phys = std::get_if<PhysicalSize>(&s)) return *phys;
  return to_physical(std::get<LogicalSize>(s), scale);
}

}  // namespace orlix::fw
