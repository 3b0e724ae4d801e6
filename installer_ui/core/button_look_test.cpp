#include "installer_ui/core/button_look.hpp"

#include <gtest/gtest.h>

#include "installer_ui/core/test_printers.hpp"

#include "installer_ui/core/presentation_types.hpp"

namespace orlix::installer {
namespace {

constexpr ColorSet kColors = NormalColorSet();
constexpr Color kWhite = Rgb(0xFFFFFF);
constexpr Color kInk = Rgb(0x111418);
constexpr Color kMuted = Rgb(0x5B6470);

struct Case {
  const char* name;
  int id;
  bool disabled, hot;
  std::int32_t index;
  bool primary, bordered, drawShape;
  Color fill;
  FontRole font;
  Color text;
  std::int32_t radius;
};

// One row per look the buttons can take, at 96 dpi.
const Case kCases[] = {
    {"current slide", 212, false, false, 2, true, false, true, kAccent, FontRole::emphasisFont, kWhite, 15},
    {"current slide under the pointer", 212, false, true, 2, true, false, true, kAccentPressed, FontRole::emphasisFont,
     kWhite, 15},
    {"other slide", 211, false, false, 2, false, false, false, kWhite, FontRole::bodyFont, kInk, 15},
    {"other slide under the pointer", 214, false, true, 2, false, false, true, kSoft, FontRole::bodyFont, kInk, 15},
    {"Previous", 200, false, false, 0, false, false, false, kWhite, FontRole::bodyFont, kInk, 8},
    {"Next under the pointer", 201, false, true, 0, false, false, true, kSoft, FontRole::bodyFont, kInk, 8},
    {"Pause disabled under reduced motion", 202, true, false, 0, false, false, false, kWhite, FontRole::bodyFont,
     kMuted, 8},
    {"Pause disabled and hot keeps the background", 202, true, true, 0, false, false, true, kWhite,
     FontRole::bodyFont, kMuted, 8},
    {"Show details", 203, false, false, 0, false, true, true, kWhite, FontRole::bodyFont, kInk, 8},
    {"Show details under the pointer", 203, false, true, 0, false, true, true, kSoft, FontRole::bodyFont, kInk, 8},
    {"installer Next enabled", 1, false, false, 0, true, false, true, kAccent, FontRole::emphasisFont, kWhite, 8},
    {"installer Next under the pointer", 1, false, true, 0, true, false, true, kAccentPressed, FontRole::emphasisFont,
     kWhite, 8},
    {"installer Next disabled", 1, true, false, 0, false, true, true, kWhite, FontRole::bodyFont, kMuted, 8},
    {"installer Cancel", 2, false, false, 0, false, true, true, kWhite, FontRole::bodyFont, kInk, 8},
    {"installer Cancel disabled", 2, true, false, 0, false, true, true, kWhite, FontRole::bodyFont, kMuted, 8},
    {"a disabled current slide is not primary", 210, true, false, 0, false, false, false, kWhite,
     FontRole::bodyFont, kMuted, 15},
};

TEST(DescribeButton, LookInEveryState) {
  for (const Case& c : kCases) {
    ButtonState state;
    state.id = c.id;
    state.item = {0, 0, 66, 30};
    state.disabled = c.disabled;
    state.hot = c.hot;
    state.carouselIndex = c.index;
    const ButtonLook look = DescribeButton(state, kColors, 96);
    EXPECT_EQ(look.primary, c.primary) << c.name;
    EXPECT_EQ(look.bordered, c.bordered) << c.name;
    EXPECT_EQ(look.outline, c.bordered) << c.name;
    EXPECT_EQ(look.drawShape, c.drawShape) << c.name;
    EXPECT_EQ(look.fill, c.fill) << c.name;
    EXPECT_EQ(look.font, c.font) << c.name;
    EXPECT_EQ(look.textColor, c.text) << c.name;
    EXPECT_EQ(look.radius, c.radius) << c.name;
    EXPECT_EQ(look.outlineColor, kBorder) << c.name;
    EXPECT_EQ(look.outlineWidth, 1.0) << c.name;
    EXPECT_EQ(look.shape, (Rect{1, 1, 65, 29})) << c.name;
  }
}

TEST(DescribeButton, FocusRectangleAndScaling) {
  ButtonState state;
  state.id = 203;
  state.item = {10, 10, 120, 44};
  state.focus = true;
  ButtonLook look = DescribeButton(state, kColors, 96);
  EXPECT_TRUE(look.focusRect);
  EXPECT_EQ(look.focusBox, (Rect{14, 14, 116, 40}));

  state.hideFocus = true;
  EXPECT_FALSE(DescribeButton(state, kColors, 96).focusRect);
  state.hideFocus = false;
  state.focus = false;
  EXPECT_FALSE(DescribeButton(state, kColors, 96).focusRect);

  state.focus = true;
  look = DescribeButton(state, kColors, 144);
  EXPECT_EQ(look.radius, 12);
  EXPECT_EQ(look.focusBox, (Rect{16, 16, 114, 38}));  // 1 + ScaleToDpi(3) = 1 + 5 (4.5)
  state.id = 213;
  EXPECT_EQ(DescribeButton(state, kColors, 120).radius, 19);  // 18.75
}

TEST(DescribeButton, TextOnAccentFollowsTheColourSet) {
  const ColorSet dark = HighContrastColorSet(Rgb(0x000000), Rgb(0xFFFF00));
  ButtonState state;
  state.id = 1;
  const ButtonLook look = DescribeButton(state, dark, 96);
  EXPECT_EQ(look.textColor, Rgb(0x000000));
  state.id = 2;
  state.hot = false;
  EXPECT_EQ(DescribeButton(state, dark, 96).fill, Rgb(0x000000));
  EXPECT_EQ(DescribeButton(state, dark, 96).textColor, Rgb(0xFFFF00));
}

}  // namespace
}  // namespace orlix::installer
