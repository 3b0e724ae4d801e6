/*
 * Checks window sizing and placement with plain numbers in place of a real window. The tests
 * follow the order of use: centring and clamping, growing a client size by its frame, picking the
 * first size that fits, then planning the rectangles. `LargeInput` supplies the shared starting
 * input, and individual tests override single fields of it.
 */
#include "installer_ui/core/host_placement.hpp"

#include <gtest/gtest.h>

#include "installer_ui/core/test_printers.hpp"

#include "installer_ui/core/geometry.hpp"

namespace orlix::installer {
namespace {

TEST(CenterAndClamp, CentresThenPullsInsideWithLeftAndTopWinning) {
  struct Case {
    const char* name;
    std::int32_t w, h;
    Rect reference, work, want;
  };
  // For the monitor left of the primary, x is -1000 + (800 - 400) / 2 = -800 and y is 100 + (600 -
  // 300) / 2 = 250. In the oversized case centring gives (-400, -300), and the left and top clamps
  // then move it to (10, 20), letting the right and bottom edges hang over.
  const Case kCases[] = {
      {"centred", 200, 100, {100, 100, 500, 400}, {0, 0, 1920, 1040}, {200, 200, 400, 300}},
      {"halves truncate toward zero", 200, 200, {0, 0, 101, 101}, {-1000, -1000, 1000, 1000}, {-49, -49, 151, 151}},
      {"halves truncate toward zero, positive", 100, 100, {0, 0, 201, 201}, {0, 0, 1000, 1000}, {50, 50, 150, 150}},
      {"pulled in from the right and bottom", 200, 200, {900, 900, 1100, 1100}, {0, 0, 1000, 1000},
       {800, 800, 1000, 1000}},
      {"pulled in from the left and top", 200, 200, {-300, -300, -100, -100}, {0, 0, 1000, 1000}, {0, 0, 200, 200}},
      {"larger than the work area sticks to its left and top", 1200, 900, {0, 0, 400, 300}, {10, 20, 1010, 820},
       {10, 20, 1210, 920}},
      {"work area on a monitor left of the primary", 400, 300, {-1000, 100, -200, 700}, {-1920, 0, 0, 1040},
       {-800, 250, -400, 550}},
      {"exactly the work area", 1000, 800, {0, 0, 10, 10}, {0, 0, 1000, 800}, {0, 0, 1000, 800}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(CenterAndClamp(c.w, c.h, c.reference, c.work), c.want) << c.name;
  }
}

TEST(OuterRectFor, GrowsTheScaledClientByTheFrame) {
  // Left and top come back negated because the client area starts at (0, 0). The same insets are
  // used at both DPIs, which shows that only the client size is scaled: 970 + 8 = 978 and 788 + 8
  // = 796.
  const FrameInsets insets{8, 31, 8, 8};
  EXPECT_EQ(OuterRectFor(776, 630, 96, &insets), (Rect{-8, -31, 784, 638}));
  EXPECT_EQ(OuterRectFor(776, 630, 120, &insets), (Rect{-8, -31, 978, 796}));  // 970 by 787.5
  EXPECT_TRUE(IsZero(OuterRectFor(776, 630, 96, nullptr)));
}

// `insetsKnown` set to false makes the test pass a null inset pointer, which stands for a failed
// border computation.
struct PickCase {
  const char* name;
  Rect work;
  std::uint32_t dpi;
  FrameInsets insets;
  bool insetsKnown;
  std::optional<Size> want;
};

TEST(PickWindowSize, FirstCandidateThatFitsWithItsFrame) {
  const FrameInsets k96{8, 31, 8, 8};      // large: 792 by 669; small: 648 by 523
  const FrameInsets k120{10, 39, 10, 10};  // large: 990 by 837; small: 810 by 654
  // The exact-fit rows and their one-pixel-short neighbours pin the comparison as "no larger
  // than". The small exact fit starts at (100, 100) to show that only the extents of the work area
  // count, not its position. In 1000 by 800 the large window is 837 high at 120 dpi and falls
  // back, but only 669 high at 96.
  const PickCase kCases[] = {
      {"roomy", {0, 0, 1920, 1040}, 96, k96, true, Size{776, 630}},
      {"large fits exactly", {0, 0, 792, 669}, 96, k96, true, Size{776, 630}},
      {"one pixel short in height", {0, 0, 792, 668}, 96, k96, true, Size{632, 484}},
      {"one pixel short in width", {0, 0, 791, 669}, 96, k96, true, Size{632, 484}},
      {"small fits exactly", {100, 100, 748, 623}, 96, k96, true, Size{632, 484}},
      {"too small for either", {0, 0, 647, 523}, 96, k96, true, std::nullopt},
      {"too short for either", {0, 0, 1920, 522}, 96, k96, true, std::nullopt},
      {"large fits at 96 but not after a change to 120", {0, 0, 1000, 800}, 120, k120, true, Size{632, 484}},
      {"the same area at 96", {0, 0, 1000, 800}, 96, k96, true, Size{776, 630}},
      {"frame unknown", {0, 0, 4000, 4000}, 96, k96, false, std::nullopt},
  };
  for (const PickCase& c : kCases) {
    // The callback reads `c` by reference, which is fine because `PickWindowSize` calls it before
    // returning and does not keep it.
    const auto got = PickWindowSize(c.work, [&](std::int32_t w, std::int32_t h) {
      return OuterRectFor(w, h, c.dpi, c.insetsKnown ? &c.insets : nullptr);
    });
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// Neither size fits 100 by 100, so the callback must run once for each candidate. Swapping the
// entries of `kCandidateSizes` would break this test.
TEST(PickWindowSize, TriesTheLargeSizeFirst) {
  int calls = 0;
  Size first{};
  (void)PickWindowSize(Rect{0, 0, 100, 100}, [&](std::int32_t w, std::int32_t h) {
    // The post-increment means only the first call records its size.
    if (calls++ == 0) first = {w, h};
    return Rect{0, 0, w, h};
  });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(first, (Size{776, 630}));
}

// `outerSize` stays at the 96 dpi value whatever `dpi` is passed, so the window rectangle is
// asserted only in the 96 dpi test.
HostPlacementInput LargeInput(Stage stage, std::uint32_t dpi) {
  HostPlacementInput in;
  in.stage = stage;
  in.logicalWidth = 776;
  in.logicalHeight = 630;
  in.dpi = dpi;
  in.reference = {200, 100, 700, 500};
  in.outerSize = {792, 669};
  in.work = {0, 0, 1920, 1040};
  in.innerKnown = true;
  in.innerSize = {498, 314};
  in.hasHostNext = true;
  return in;
}

// At 96 dpi in the large window Cancel sits at (670, 578) on the install
// page, and at (540, 578) with Next at (630, 578) on the welcome and ready
// pages, all 34 high.
TEST(PlanHostPlacement, HostButtonsFrameAndCarouselAreaAt96Dpi) {
  const HostPlacement install = PlanHostPlacement(LargeInput(Stage::install, 96));
  EXPECT_EQ(install.cancel, (Box{670, 578, 82, 34}));
  EXPECT_FALSE(install.placeNext);
  EXPECT_EQ(install.frame, (Box{0, 0, 776, 630}));
  EXPECT_EQ(install.carouselArea, (Rect{24, 53, 752, 512}));
  EXPECT_TRUE(install.moveInner);
  // One pixel beyond the page's own size of 498 by 314 in each direction.
  EXPECT_EQ(install.innerPosition, (Point{-499, -315}));
  // Centred on where the window was: 200 + (500 - 792) / 2 = 54, 100 + (400 - 669) / 2 = -34 -> 0.
  EXPECT_EQ(install.window, (Rect{54, 0, 846, 669}));

  // Next ends at 630 + 122 = 752, the same right edge as Cancel on the install page (670 + 82).
  // Cancel ends at 622, which leaves 8 pixels between the two.
  for (Stage stage : {Stage::welcome, Stage::ready}) {
    const HostPlacement p = PlanHostPlacement(LargeInput(stage, 96));
    EXPECT_EQ(p.cancel, (Box{540, 578, 82, 34}));
    EXPECT_TRUE(p.placeNext);
    EXPECT_EQ(p.next, (Box{630, 578, 122, 34}));
  }
}

TEST(PlanHostPlacement, ScalesAt120DpiAndInTheSmallWindow) {
  HostPlacementInput in = LargeInput(Stage::welcome, 120);
  const HostPlacement p = PlanHostPlacement(in);
  EXPECT_EQ(p.frame, (Box{0, 0, 970, 788}));           // 787.5
  EXPECT_EQ(p.carouselArea, (Rect{30, 66, 940, 640}));  // 66.25
  EXPECT_EQ(p.cancel, (Box{675, 723, 103, 43}));         // 675, 722.5, 102.5, 42.5
  EXPECT_EQ(p.next, (Box{788, 723, 153, 43}));           // 787.5, 152.5

  in = LargeInput(Stage::install, 96);
  // Only the logical size changes here. The expected values follow from it: 632 - 106 = 526, 484 -
  // 52 = 432 and 484 - 118 = 366.
  in.logicalWidth = 632;
  in.logicalHeight = 484;
  const HostPlacement small = PlanHostPlacement(in);
  EXPECT_EQ(small.cancel, (Box{526, 432, 82, 34}));
  EXPECT_EQ(small.carouselArea, (Rect{24, 53, 608, 366}));
}

// Only the two flags are checked, because a caller is meant to ignore `next` and `innerPosition`
// when they are false.
TEST(PlanHostPlacement, WithoutHostNextOrInnerRectangleThoseStayPut) {
  HostPlacementInput in = LargeInput(Stage::ready, 96);
  in.hasHostNext = false;
  in.innerKnown = false;
  const HostPlacement p = PlanHostPlacement(in);
  EXPECT_FALSE(p.placeNext);
  EXPECT_FALSE(p.moveInner);
}

}  // namespace
}  // namespace orlix::installer
