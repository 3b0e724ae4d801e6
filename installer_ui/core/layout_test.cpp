/*
 * Checks the layout tables, the hand-drawn parts and the font table against fixed numbers.
 * `ExpectRows` compares selected controls with expected rows and uses `Name` to label failures.
 * The stage tests work in logical pixels; the 120 dpi test scales the same layout afterwards, as a
 * caller would. Any change to an anchor in `ComputeLayout` will show up in several of these rows
 * at once.
 */
#include "installer_ui/core/layout.hpp"

#include <gtest/gtest.h>

#include "installer_ui/core/test_printers.hpp"

#include "installer_ui/core/dpi.hpp"
#include "installer_ui/core/fonts.hpp"

namespace orlix::installer {
namespace {

// Indexed by the enum value, so the names must stay in the order of `Control`. A control added to
// the enum and the count but not here would leave a null name.
const char* Name(Control c) {
  static const char* const kNames[kControlCount] = {
      "markWindow",  "stepLabel0",     "stepLabel1", "stepLabel2", "cardWindow",  "slideTitle",
      "slideBody",   "stepCaption",    "pageTitle",  "pageText",   "ownCheckBox", "previousButton",
      "dotButton0",  "dotButton1",     "dotButton2", "dotButton3", "dotButton4",  "nextButton",
      "pauseButton", "showDetailsButton", "percentLabel", "progressSurface"};
  return kNames[static_cast<int>(c)];
}

// One expected row: the control to look up, followed by the three members of its `ControlLayout`.
struct Row {
  Control control;
  Box box;
  FontRole font;
  bool present;
};

// Only the listed controls are compared, so a control left out of `rows` passes unnoticed. The
// checks are non-fatal, and one run reports every mismatch.
void ExpectRows(const Layout& layout, std::initializer_list<Row> rows) {
  for (const Row& r : rows) {
    EXPECT_EQ(layout[r.control].box, r.box) << Name(r.control);
    EXPECT_EQ(layout[r.control].font, r.font) << Name(r.control);
    EXPECT_EQ(layout[r.control].present, r.present) << Name(r.control);
  }
}

// Install stage at 96 dpi in the large window: the card (24, 53, 728, 362),
// the slide title at 425, the carousel row at 476 from x 211 to 565, the
// caption at 522, the title at 540, the status (24, 581, 458, 24), the
// percentage (486, 580, 48, 20), the progress (24, 604, 510, 7) and Show
// details (551, 578, 110, 34).
TEST(Layout, InstallStageInTheLargeWindow) {
  // The anchors are cw = 776 - 48 = 728, base = 630 - 118 = 512, title_y = 512 - 87 = 425, text_w
  // = 728 - 218 = 510, cx = (776 - 354) / 2 = 211 and cy = 512 - 36 = 476. The list covers all 22
  // controls, including the check box, which is absent on this stage but still has a computed box.
  const Layout l = ComputeLayout(Stage::install, 776, 630);
  ExpectRows(l, {
                    {Control::markWindow, {24, 17, 23, 23}, FontRole::none, true},
                    {Control::stepLabel0, {86, 21, 70, 19}, FontRole::smallFont, true},
                    {Control::stepLabel1, {184, 21, 70, 19}, FontRole::titleFont, true},
                    {Control::stepLabel2, {282, 21, 70, 19}, FontRole::smallFont, true},
                    {Control::cardWindow, {24, 53, 728, 362}, FontRole::none, true},
                    {Control::slideTitle, {24, 425, 728, 20}, FontRole::titleFont, true},
                    {Control::slideBody, {24, 446, 728, 28}, FontRole::smallFont, true},
                    {Control::stepCaption, {24, 522, 510, 16}, FontRole::captionFont, true},
                    {Control::pageTitle, {24, 540, 728, 38}, FontRole::headingFont, true},
                    {Control::pageText, {24, 581, 458, 24}, FontRole::smallFont, true},
                    {Control::ownCheckBox, {24, 603, 510, 20}, FontRole::bodyFont, false},
                    {Control::previousButton, {211, 476, 66, 30}, FontRole::bodyFont, true},
                    {Control::dotButton0, {281, 476, 30, 30}, FontRole::bodyFont, true},
                    {Control::dotButton1, {313, 476, 30, 30}, FontRole::bodyFont, true},
                    {Control::dotButton2, {345, 476, 30, 30}, FontRole::bodyFont, true},
                    {Control::dotButton3, {377, 476, 30, 30}, FontRole::bodyFont, true},
                    {Control::dotButton4, {409, 476, 30, 30}, FontRole::bodyFont, true},
                    {Control::nextButton, {443, 476, 54, 30}, FontRole::bodyFont, true},
                    {Control::pauseButton, {501, 476, 64, 30}, FontRole::bodyFont, true},
                    {Control::showDetailsButton, {551, 578, 110, 34}, FontRole::bodyFont, true},
                    {Control::percentLabel, {486, 580, 48, 20}, FontRole::emphasisFont, true},
                    {Control::progressSurface, {24, 604, 510, 7}, FontRole::none, true},
                });
  // The row starts at 211 and is 354 wide, so this ties the last button to the width assumed when
  // centring.
  const Box pause = l[Control::pauseButton].box;
  EXPECT_EQ(pause.x + pause.width, 565);
}

// Welcome and ready stages at 96 dpi: card (24, 53, 728, 392), slide title at
// 455, page text (24, 581, 501, 24), check box (24, 603, 501, 20).
TEST(Layout, WelcomeAndReadyStagesInTheLargeWindow) {
  // The two stages share every position. They differ only in which step label gets the title font
  // and in whether the check box is present.
  for (Stage stage : {Stage::welcome, Stage::ready}) {
    const bool ready = stage == Stage::ready;
    // Here title_y is 512 - 57 = 455, which makes the card 455 - 63 = 392 high, and text_w is 728
    // - 227 = 501.
    const Layout l = ComputeLayout(stage, 776, 630);
    ExpectRows(l, {
                      {Control::stepLabel0, {86, 21, 70, 19}, ready ? FontRole::smallFont : FontRole::titleFont, true},
                      {Control::stepLabel1, {184, 21, 70, 19}, FontRole::smallFont, true},
                      {Control::stepLabel2, {282, 21, 70, 19}, ready ? FontRole::titleFont : FontRole::smallFont, true},
                      {Control::cardWindow, {24, 53, 728, 392}, FontRole::none, true},
                      {Control::slideTitle, {24, 455, 728, 20}, FontRole::titleFont, true},
                      {Control::slideBody, {24, 476, 728, 28}, FontRole::smallFont, true},
                      {Control::stepCaption, {24, 522, 501, 16}, FontRole::captionFont, true},
                      {Control::pageTitle, {24, 540, 728, 38}, FontRole::headingFont, true},
                      {Control::pageText, {24, 581, 501, 24}, FontRole::bodyFont, true},
                      {Control::ownCheckBox, {24, 603, 501, 20}, FontRole::bodyFont, ready},
                  });
    // These controls belong to the install stage alone. Only their absence is checked, with the
    // first and last dots standing for all five.
    for (Control c : {Control::previousButton, DotButton(0), DotButton(4), Control::nextButton, Control::pauseButton,
                      Control::showDetailsButton, Control::percentLabel, Control::progressSurface}) {
      EXPECT_FALSE(l[c].present) << Name(c);
    }
  }
}

TEST(Layout, SmallWindowCentresTheCarouselRowWithTruncation) {
  // The other anchors are title_y = 366 - 87 = 279, giving a card height of 279 - 63 = 216, and
  // text_w = 584 - 218 = 366. The pause button sits at 139 + 290 = 429.
  const Layout l = ComputeLayout(Stage::install, 632, 484);
  // cx = (632 - 354) / 2 = 139, base = 366.
  ExpectRows(l, {
                    {Control::cardWindow, {24, 53, 584, 216}, FontRole::none, true},
                    {Control::previousButton, {139, 330, 66, 30}, FontRole::bodyFont, true},
                    {Control::pauseButton, {429, 330, 64, 30}, FontRole::bodyFont, true},
                    {Control::showDetailsButton, {407, 432, 110, 34}, FontRole::bodyFont, true},
                    {Control::progressSurface, {24, 458, 366, 7}, FontRole::none, true},
                });
  // An odd difference: (633 - 354) / 2 = 139.5 is truncated.
  EXPECT_EQ(ComputeLayout(Stage::install, 633, 484)[Control::previousButton].box.x, 139);
}

// At 120 dpi every position and size is the logical one × 1.25, rounded.
TEST(Layout, At120DpiEveryMemberIsScaledAndRounded) {
  // The layout itself takes no DPI; scaling happens in the two loops below. The table pins chosen
  // values by hand, and the second loop then covers every control.
  const Layout l = ComputeLayout(Stage::install, 776, 630);
  struct Case {
    Control control;
    Box device;
  };
  const Case kCases[] = {
      {Control::markWindow, {30, 21, 29, 29}},             // 21.25, 28.75
      {Control::cardWindow, {30, 66, 910, 453}},           // 66.25, 452.5
      {Control::slideTitle, {30, 531, 910, 25}},           // 531.25
      {Control::previousButton, {264, 595, 83, 38}},       // 263.75, 82.5, 37.5
      {Control::pageText, {30, 726, 573, 30}},             // 726.25, 572.5
      {Control::percentLabel, {608, 725, 60, 25}},         // 607.5
      {Control::progressSurface, {30, 755, 638, 9}},       // 637.5, 8.75
      {Control::showDetailsButton, {689, 723, 138, 43}},   // 688.75, 722.5, 137.5, 42.5
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ScaleToDpi(l[c.control].box, 120), c.device) << Name(c.control);
  }
  // Recomputes each member in floating point as an independent check on the integer scaling.
  // Adding 0.5 and truncating matches rounding halves away from zero only for non-negative values,
  // so a control with a negative coordinate would need a different formula. The factor 1.25 is
  // exact in binary, so ties such as 452.5 are exact too.
  for (const ControlLayout& row : l.controls) {
    const Box d = ScaleToDpi(row.box, 120);
    EXPECT_EQ(d.x, static_cast<std::int32_t>(row.box.x * 1.25 + 0.5));
    EXPECT_EQ(d.y, static_cast<std::int32_t>(row.box.y * 1.25 + 0.5));
    EXPECT_EQ(d.width, static_cast<std::int32_t>(row.box.width * 1.25 + 0.5));
    EXPECT_EQ(d.height, static_cast<std::int32_t>(row.box.height * 1.25 + 0.5));
  }
}

TEST(Layout, DividerAndStepCircles) {
  EXPECT_EQ(DividerRect(776, 630, 96), (Rect{24, 512, 752, 513}));
  // The width passed is the scaled 970 while the height stays the logical 630. The right edge is
  // 970 - 30 = 940 and the top is 512 * 1.25 = 640.
  EXPECT_EQ(DividerRect(970, 630, 120), (Rect{30, 640, 940, 641}));
  EXPECT_EQ(DividerRect(632, 484, 96), (Rect{24, 366, 608, 367}));

  // Circles repeat every 98 pixels from 59, so the third starts at 59 + 196 = 255.
  EXPECT_EQ(StepCircle(0, 96), (Box{59, 17, 22, 22}));
  EXPECT_EQ(StepCircle(1, 96), (Box{157, 17, 22, 22}));
  EXPECT_EQ(StepCircle(2, 96), (Box{255, 17, 22, 22}));
  EXPECT_EQ(StepCircle(2, 120), (Box{319, 21, 28, 28}));  // 318.75, 21.25, 27.5
  // Wrapping the pointer in a `wstring_view` compares the characters; comparing the raw pointers
  // would compare addresses.
  EXPECT_EQ(std::wstring_view(StepCircleText(0)), L"01");
  EXPECT_EQ(std::wstring_view(StepCircleText(2)), L"03");
}

// The width affects the heading only: 776 gives 29 pixels and the smaller window 24. `pixels`
// stays logical at every DPI, while `height` is scaled, rounded and negated, so 29 at 120 becomes
// -36.
TEST(Fonts, SizesWeightsAndTheHeadingAtEachWindowSize) {
  struct Case {
    FontRole role;
    std::int32_t width;
    std::uint32_t dpi;
    FontSpec want;
  };
  constexpr Case kCases[] = {
      {FontRole::headingFont, 776, 96, {29, -29, 700}},
      {FontRole::headingFont, 776, 120, {29, -36, 700}},  // 36.25
      {FontRole::headingFont, 632, 96, {24, -24, 700}},
      {FontRole::headingFont, 632, 120, {24, -30, 700}},
      {FontRole::emphasisFont, 776, 96, {14, -14, 500}},
      {FontRole::titleFont, 632, 96, {14, -14, 600}},
      {FontRole::bodyFont, 776, 120, {13, -16, 400}},     // 16.25
      {FontRole::smallFont, 776, 144, {12, -18, 400}},
      {FontRole::captionFont, 776, 120, {11, -14, 700}},  // 13.75
  };
  // The role is cast for the message because a scoped enum has no stream output of its own.
  for (const Case& c : kCases) {
    EXPECT_EQ(FontFor(c.role, c.width, c.dpi), c.want) << static_cast<int>(c.role) << " at " << c.dpi;
  }
  EXPECT_EQ(std::wstring_view(kFontFace), L"Segoe UI");
}

}  // namespace
}  // namespace orlix::installer
