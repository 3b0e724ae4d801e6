#pragma once
// How a hand-drawn push button looks in each state: the presentation's own
// buttons (Previous, Next, Pause, Show details, the five slide buttons) and
// the installer's Next and Cancel. The current slide's button is a filled
// accent circle, the installer's Next a filled accent button while enabled,
// Show details and Cancel are outlined.
//
// Guarantees: pure; sizes already in device pixels.
// Thread: any.
// Errors: none.
//
// Usage:
//   ButtonLook look = DescribeButton({.id = id, .disabled = !IsWindowEnabled(b),
//                                     .hot = state & CDIS_HOT, ...}, colors, dpi);
//   FillRect(dc, &item, background_brush);
//   if (look.drawShape) { /* rounded rect on look.shape, radius look.radius */ }

#include <cstdint>

#include "installer_ui/core/colors.hpp"
#include "installer_ui/core/fonts.hpp"
#include "installer_ui/core/geometry.hpp"

namespace orlix::installer {

struct ButtonState {
  int id = 0;                  // control id (200..203, 210..214, or the host's 1 and 2)
  Rect item;                   // item rectangle of the custom-draw information
  bool disabled = false;       // the button window is not enabled
  bool hot = false;            // CDIS_HOT
  bool focus = false;          // CDIS_FOCUS
  bool hideFocus = false;      // the UI state hides focus cues
  std::int32_t carouselIndex = 0;  // current slide
};

struct ButtonLook {
  bool primary = false;
  bool bordered = false;
  Rect shape;                  // item rectangle inset by 1
  bool drawShape = false;      // primary, hot or bordered
  std::int32_t radius = 0;     // ScaleToDpi(15) for slide buttons, ScaleToDpi(8) otherwise
  Color fill;
  bool outline = false;        // bordered: a 1.0-wide pen of kBorder
  Color outlineColor = kBorder;
  double outlineWidth = 1.0;
  FontRole font = FontRole::bodyFont;
  Color textColor;
  bool focusRect = false;      // dotted focus rectangle on `focusBox`
  Rect focusBox;               // shape inset by a further ScaleToDpi(3)
};

ButtonLook DescribeButton(const ButtonState& state, const ColorSet& colors, std::uint32_t dpi);

}  // namespace orlix::installer
