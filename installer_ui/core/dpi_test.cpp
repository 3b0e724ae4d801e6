/*
 * Checks the integer scaling helpers against tables of hand-worked results. `MulDiv` is tested for
 * rounding, signs and its failure value, `ScaleToDpi` for converting from the 96 dpi base, and
 * `ScaleRounded` for converting between two given DPIs. All three share one rule, nearest with
 * halves away from zero, so negative inputs mirror positive ones. The table tests stream the
 * inputs on failure, which identifies the broken row.
 */
#include "installer_ui/core/dpi.hpp"

#include <gtest/gtest.h>

#include "installer_ui/core/test_printers.hpp"

#include <cstdint>
#include <limits>

namespace orlix::installer {
namespace {

// A zero divisor and a result outside 32 bits both give -1. That value is also a legitimate
// quotient, so a caller cannot tell failure from a real -1 by the result alone.
TEST(MulDiv, RoundsToNearestWithHalvesAwayFromZero) {
  struct Case {
    std::int32_t value, multiplier, divisor, want;
  };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr Case kCases[] = {
      {29, 120, 96, 36},    // 36.25
      {-29, 120, 96, -36},
      {15, 120, 96, 19},    // 18.75
      {-15, 120, 96, -19},
      {2, 120, 96, 3},      // 2.5: half goes up
      {-2, 120, 96, -3},    // -2.5: half goes down
      {2, -120, 96, -3},
      {-2, -120, 96, 3},
      {2, 120, -96, -3},    // a negative divisor flips the sign
      {7, 1, 2, 4},
      {0, 120, 96, 0},
      {1, 1, 0, -1},        // no divisor
      {kMax, 2, 1, -1},     // out of range
      {kMax, 1, 1, kMax},
      {-kMax, 1, 1, -kMax},
      {kMax, 96, 96, kMax},  // the product needs 64 bits
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(MulDiv(c.value, c.multiplier, c.divisor), c.want)
        << c.value << " * " << c.multiplier << " / " << c.divisor;
  }
}

// The base is 96, so 776 at 120 is 776 * 120 / 96 = 970, and at 96 a value comes back unchanged.
TEST(ScaleToDpi, LogicalPixelsAtCommonScales) {
  struct Case {
    std::int32_t value;
    std::uint32_t dpi;
    std::int32_t want;
  };
  constexpr Case kCases[] = {
      {776, 96, 776},  {776, 120, 970},  {776, 144, 1164}, {776, 192, 1552},
      {630, 120, 788},                    // 787.5
      {29, 120, 36},                      // heading font: 36.25
      {29, 144, 44},                      // 43.5
      {23, 120, 29},                      // 28.75
      {7, 120, 9},                        // 8.75
      {17, 168, 30},                      // 29.75
      {-1, 144, -2},                      // -1.5 rounds away from zero
      {1, 72, 1},                         // 0.75
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ScaleToDpi(c.value, c.dpi), c.want) << c.value << " at " << c.dpi;
  }
}

// The y of 53 becomes 66.25 and drops to 66, while the height of 362 becomes 452.5 and rises to
// 453.
TEST(ScaleToDpi, BoxScalesEachMemberOnItsOwn) {
  // x and width are each rounded, not the right edge: 24 + 728 at 120 dpi.
  EXPECT_EQ(ScaleToDpi(Box{24, 53, 728, 362}, 120), (Box{30, 66, 910, 453}));
  EXPECT_EQ(ScaleToDpi(Box{211, 476, 66, 30}, 96), (Box{211, 476, 66, 30}));
}

// The result is value * to / from. A zero source DPI returns the value itself, unlike the -1 that
// `MulDiv` gives for a zero divisor. The last row multiplies the largest 32-bit value by 96 before
// dividing, so it needs a wider intermediate.
TEST(ScaleRounded, RescalesBetweenDpisWithHalvesAwayFromZero) {
  struct Case {
    std::int32_t value;
    std::uint32_t from, to;
    std::int32_t want;
  };
  constexpr Case kCases[] = {
      {15, 96, 120, 19},    // 18.75
      {-15, 96, 120, -19},
      {2, 96, 120, 3},      // 2.5
      {-2, 96, 120, -3},
      {1, 2, 1, 1},         // 0.5 with an even source
      {-1, 2, 1, -1},
      {1, 3, 1, 0},         // 1/3
      {2, 3, 1, 1},         // 2/3
      {970, 120, 96, 776},
      {-120, 144, 96, -80},
      {12345, 0, 120, 12345},  // no source DPI: unchanged
      {std::numeric_limits<std::int32_t>::max(), 96, 96, std::numeric_limits<std::int32_t>::max()},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ScaleRounded(c.value, c.from, c.to), c.want) << c.value << " from " << c.from << " to " << c.to;
  }
}

TEST(ScaleRounded, RectanglesCoordinateByCoordinate) {
  // -15 becomes -18.75 and rounds to -19, and 2 becomes 2.5 and rounds to 3. Edges on either side
  // of zero therefore stay symmetric.
  EXPECT_EQ(ScaleRounded(Rect{-15, 15, 2, -2}, 96, 120), (Rect{-19, 19, 3, -3}));
  EXPECT_EQ(ScaleRounded(Rect{1, 2, 3, 4}, 0, 192), (Rect{1, 2, 3, 4}));
}

}  // namespace
}  // namespace orlix::installer
