/*
 * Checks the pixel conversions and the saturating casts against exact values, at a fractional
 * scale, at a zero scale and far beyond the integer limits.
 */
#include "framework/backend/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orlix::fw {
namespace {

TEST(GeometryTest, ConversionsRoundTripAtFractionalScale) {
  EXPECT_EQ(to_physical(LogicalSize{1440, 900}, 1.5), (PhysicalSize{2160, 1350}));
  // Comparing doubles exactly works here because both quotients are whole numbers.
  EXPECT_EQ(to_logical(PhysicalPosition{-12, 300}, 1.5), (LogicalPosition{-8, 200}));
  // Already physical, so the scale of 2.0 must leave it alone.
  EXPECT_EQ(to_physical(Position{PhysicalPosition{3, 4}}, 2.0), (PhysicalPosition{3, 4}));
  // A broken scale factor is read as 1, not as a division by zero.
  EXPECT_EQ(to_physical(LogicalSize{10, 10}, 0.0), (PhysicalSize{10, 10}));
}

TEST(GeometryTest, SaturationAndNotANumber) {
  EXPECT_EQ(saturate_i32(std::nan("")), 0);
  EXPECT_EQ(saturate_i32(1e12), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturate_i32(-1e12), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturate_u32(-5), 0u);
  EXPECT_EQ(saturate_u32(1e12), std::numeric_limits<std::uint32_t>::max());
}

}  // namespace
}  // namespace orlix::fw
