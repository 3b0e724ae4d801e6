/*
 * Checks the geometry and focus decisions made when the installer window is handed back. The
 * position cases each start from one untouched baseline and change only the fields that steer the
 * plan into another branch. Expected rectangles are literal numbers, so a change in rounding,
 * clamping or coordinate shifting shows up as a mismatch.
 */
#include "installer_ui/core/restore_plan.hpp"

#include <gtest/gtest.h>

#include "installer_ui/core/test_printers.hpp"

namespace orlix::installer {
namespace {

TEST(RestoredClientSize, ScalesTheAttachClientSizeToTheDpiOfTheMoment) {
  EXPECT_EQ(RestoredClientSize({0, 0, 500, 375}, 96, 96), (Size{500, 375}));
  // 375 × 120 / 96 is 468.75, rounded up to 469; scaling that back on the last line gives 375.2
  // and so returns to 375.
  EXPECT_EQ(RestoredClientSize({0, 0, 500, 375}, 96, 120), (Size{625, 469}));  // 468.75
  EXPECT_EQ(RestoredClientSize({0, 0, 15, 15}, 96, 120), (Size{19, 19}));
  EXPECT_EQ(RestoredClientSize({0, 0, 625, 469}, 120, 96), (Size{500, 375}));  // 375.2
}

// The reference equals the placed rectangle and both DPIs match, so an unmodified copy takes the
// branch that returns to the attach rectangle. Work area and monitor share their top left corner,
// which makes the workspace shift zero until a case moves the work area.
RestorePositionInput Base() {
  RestorePositionInput in;
  in.windowSize = {500, 400};
  in.monitorKnown = true;
  in.work = {0, 0, 1920, 1040};
  in.monitor = {0, 0, 1920, 1080};
  in.attachWindowRect = {100, 100, 600, 500};
  in.placedWindowRect = {560, 185, 1352, 854};
  in.reference = in.placedWindowRect;
  in.dpiNow = 96;
  in.attachDpi = 96;
  return in;
}

TEST(PlanRestorePosition, WindowPlacementCases) {
  struct Case {
    const char* name;
    RestorePositionInput in;
    RestorePosition want;
  };
  std::vector<Case> cases;

  cases.push_back({"untouched returns to the pre-attach rectangle", Base(), {{100, 100, 600, 500}, false}});

  RestorePositionInput in = Base();
  in.attachWindowRect = {-50, 900, 450, 1300};
  // Being untouched does not skip the clamp: left -50 becomes 0, and top 900 becomes 1040 - 400 =
  // 640.
  cases.push_back({"untouched, clamped into the work area", in, {{0, 640, 500, 1040}, false}});

  in = Base();
  in.reference = {1000, 300, 1800, 1000};
  // The reference centre is (1400, 650); half of 500 × 400 taken off gives (1150, 450).
  cases.push_back({"moved keeps its new centre", in, {{1150, 450, 1650, 850}, false}});

  in = Base();
  in.reference = {1500, 800, 2300, 1500};
  cases.push_back({"moved partly off screen is clamped", in, {{1420, 640, 1920, 1040}, false}});

  in = Base();
  in.dpiNow = 120;
  in.windowSize = {625, 500};
  // The reference still equals the placed rectangle, but the differing DPI rules out the exact
  // return. Its centre (956, 519.5) less half of 625 × 500 gives 643.5 and 269.5, and the expected
  // corner drops the halves.
  cases.push_back({"a DPI change re-centres on the placed window", in, {{643, 269, 1268, 769}, false}});

  in = Base();
  in.monitorKnown = false;
  in.reference = {100, 100, 400, 300};
  // The window is larger than this 300 × 200 area, so it cannot fit; the top left corner is kept
  // inside and the right and bottom run over.
  cases.push_back({"no monitor: the reference is the work area", in, {{100, 100, 600, 500}, false}});

  in = Base();
  in.work = {60, 0, 1920, 1040};  // task bar on the left
  in.reference = {40, 100, 540, 500};  // normal rectangle, workspace coordinates
  in.minimised = true;
  // The shift is 60 - 0 = 60: left 40 becomes 100 on screen, stays there after centring, and
  // returns to 40.
  cases.push_back({"minimised: workspace coordinates in and out", in, {{40, 100, 540, 500}, true}});

  in = Base();
  in.work = {60, 0, 1920, 1040};
  in.reference = {1500, 0, 2000, 400};
  in.minimised = true;
  // Left 1500 is 1560 on screen, clamped to 1920 - 500 = 1420, then shifted back to 1360. Clamping
  // before the shift would give a different answer.
  cases.push_back({"minimised: clamped in screen coordinates", in, {{1360, 0, 1860, 400}, true}});

  in = Base();
  in.work = {60, 0, 1920, 1040};
  in.placedWindowRect = {700, 200, 1200, 600};
  in.reference = {640, 200, 1140, 600};  // the placed rectangle in workspace coordinates
  in.minimised = true;
  // Only after the shift does 640 equal the placed left of 700, so the comparison has to happen in
  // screen coordinates. The attach left of 100 then goes out as 40.
  cases.push_back({"minimised and untouched goes back to the attach rectangle", in, {{40, 100, 540, 500}, true}});

  in = Base();
  in.monitorKnown = false;
  in.minimised = true;
  in.reference = {40, 100, 540, 500};
  cases.push_back({"minimised without monitor data is not shifted", in, {{40, 100, 540, 500}, true}});

  for (const Case& c : cases) {
    const RestorePosition got = PlanRestorePosition(c.in);
    EXPECT_EQ(got.rect, c.want.rect) << c.name;
    EXPECT_EQ(got.viaPlacement, c.want.viaPlacement) << c.name;
  }
}

TEST(PlanChildRestore, ScalesEveryCoordinateAndShowsOnlyOutsideThePage) {
  struct Case {
    const char* name;
    SavedChildGeometry saved;
    bool insideInner;
    std::uint32_t attachDpi, dpiNow;
    ChildRestore want;
  };
  // At 120 DPI, 15 and -15 scale to 18.75 and -18.75, giving 19 and -19. The true halves are in
  // the parked row: -499 × 1.5 is -748.5 and becomes -749, and -1 becomes -2.
  const Case kCases[] = {
      {"visible outside the page", {{10, 20, 90, 45}, true}, false, 96, 96,
       {{10, 20, 90, 45}, ShowAction::show_no_activate}},
      {"hidden outside the page", {{10, 20, 90, 45}, false}, false, 96, 96, {{10, 20, 90, 45}, ShowAction::hide}},
      {"inside the page is moved but never shown", {{10, 20, 90, 45}, false}, true, 96, 96,
       {{10, 20, 90, 45}, ShowAction::leave}},
      {"inside the page, visible", {{10, 20, 90, 45}, true}, true, 96, 96, {{10, 20, 90, 45}, ShowAction::leave}},
      {"DPI change: halves away from zero", {{15, -15, 115, 85}, true}, false, 96, 120,
       {{19, -19, 144, 106}, ShowAction::show_no_activate}},
      {"the page parked out of view", {{-499, -315, -1, -1}, true}, true, 96, 144,
       {{-749, -473, -2, -2}, ShowAction::leave}},
  };
  for (const Case& c : kCases) {
    const ChildRestore got = PlanChildRestore(c.saved, c.insideInner, c.attachDpi, c.dpiNow);
    EXPECT_EQ(got.rect, c.want.rect) << c.name;
    EXPECT_EQ(got.show, c.want.show) << c.name;
  }
}

// Each refused call flips a single argument of the accepted one, so a condition lost from the test
// fails on its own line.
TEST(ShouldRestoreFocus, OnlyWhenEveryConditionHolds) {
  EXPECT_TRUE(ShouldRestoreFocus(false, true, true, true, true));
  EXPECT_FALSE(ShouldRestoreFocus(true, true, true, true, true));    // minimised: no focus change
  EXPECT_FALSE(ShouldRestoreFocus(false, false, true, true, true));  // focus was elsewhere
  EXPECT_FALSE(ShouldRestoreFocus(false, true, false, true, true));
  EXPECT_FALSE(ShouldRestoreFocus(false, true, true, false, true));
  EXPECT_FALSE(ShouldRestoreFocus(false, true, true, true, false));
}

}  // namespace
}  // namespace orlix::installer
