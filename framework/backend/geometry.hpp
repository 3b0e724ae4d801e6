#pragma once
// Window geometry in physical pixels (device) and logical pixels (physical
// divided by the window's scale factor). Conversions saturate at the limits of
// the target type and turn not-a-number into 0.
//
// Usage:
//   LogicalSize want{1440, 900};
//   PhysicalSize px = to_physical(want, 1.5);   // 2160 x 1350
//   LogicalPosition at = to_logical(PhysicalPosition{-12, 300}, 1.5);
//
// Plain values; any thread.

#include <cstdint>
#include <variant>

namespace orlix::fw {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

using Position = std::variant<PhysicalPosition, LogicalPosition>;
using Size = std::variant<PhysicalSize, LogicalSize>;

std::int32_t saturate_i32(double v);
std::uint32_t saturate_u32(double v);

PhysicalPosition to_physical(LogicalPosition p, double scale);
PhysicalSize to_physical(LogicalSize s, double scale);
LogicalPosition to_logical(PhysicalPosition p, double scale);
LogicalSize to_logical(PhysicalSize s, double scale);
PhysicalPosition to_physical(const Position& p, double scale);
PhysicalSize to_physical(const Size& s, double scale);

}  // namespace orlix::fw
