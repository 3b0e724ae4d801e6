/*
 * Checks the conversion from physical to logical pixels row by row, including scale factors that
 * are zero, negative, infinite or not a number, and then that the maximized flag is carried
 * through unchanged.
 */
#include "app/windows/main_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orlix::app {
namespace {

constexpr std::int32_t kMinI = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxI = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kMaxU = std::numeric_limits<std::uint32_t>::max();
// Not constexpr like its neighbours, because std::nan is an ordinary library function.
const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

TEST(PlacementFromPhysical, ConversionTable) {
  struct Case {
    fw::PhysicalPosition at;
    fw::PhysicalSize size;
    double scale;
    shell::WindowPlacement want;
  };
  // Fractions are dropped, not rounded: -7 / 1.25 is -5.6 and gives -5, and 7 / 1.25 gives 5. With
  // scale 0, -10 becomes minus infinity and so the lowest integer, while 0 / 0 is NaN and gives 0.
  // An infinite scale turns each value into zero.
  const Case cases[] = {
      {{-12, 300}, {2160, 1350}, 1.5, {-8, 200, 1440, 900, false}},
      {{100, 50}, {1440, 900}, 1.0, {100, 50, 1440, 900, false}},
      {{3, -3}, {5, 5}, 2.0, {1, -1, 2, 2, false}},  // truncated toward zero
      {{-7, 7}, {7, 7}, 1.25, {-5, 5, 5, 5, false}},
      {{kMinI, kMaxI}, {kMaxU, kMaxU}, 0.5, {kMinI, kMaxI, kMaxU, kMaxU, false}},  // saturation
      {{-10, 10}, {10, 10}, 0.0, {kMinI, kMaxI, kMaxU, kMaxU, false}},            // division by zero
      {{0, 0}, {0, 0}, 0.0, {0, 0, 0, 0, false}},                                 // 0/0 is NaN
      {{-10, 10}, {10, 10}, -2.0, {5, -5, 0, 0, false}},                          // negative sizes give 0
      {{-10, 10}, {10, 10}, kNaN, {0, 0, 0, 0, false}},
      {{-10, 10}, {10, 10}, kInf, {0, 0, 0, 0, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placement_from_physical(c.at, c.size, c.scale, false), c.want)
        << "at (" << c.at.x << "," << c.at.y << ") size " << c.size.width << "x" << c.size.height << " scale "
        << c.scale;
  }
}

// The flag takes no part in the arithmetic, so both values are tried with the same geometry.
TEST(PlacementFromPhysical, CarriesMaximized) {
  EXPECT_TRUE(placement_from_physical({0, 0}, {1920, 1050}, 1.0, true).maximized);
  EXPECT_FALSE(placement_from_physical({0, 0}, {1920, 1050}, 1.0, false).maximized);
}

}  // namespace
}  // namespace orlix::app
