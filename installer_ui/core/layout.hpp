#pragma once
// Where every control of the presentation sits, in logical pixels, for a
// stage and a chosen logical client size, plus the hand-drawn parts of the
// frame (step circles and the divider). Device positions are the logical
// boxes put through `ScaleToDpi` (dpi.hpp), x, y, width and height each.
//
// Guarantees: pure; every control of the stage gets a row, controls the stage
// does not create are marked absent (their box is still computed).
// Thread: any.
// Errors: none.
//
// Usage:
//   const Layout layout = ComputeLayout(Stage::install, 776, 630);
//   const ControlLayout& card = layout[Control::cardWindow];
//   Box device = ScaleToDpi(card.box, dpi);
//   MoveWindow(cardWindow, device.x, device.y, device.width, device.height, FALSE);

#include <array>
#include <cstddef>
#include <cstdint>

#include "installer_ui/core/fonts.hpp"
#include "installer_ui/core/geometry.hpp"
#include "installer_ui/core/presentation_types.hpp"

namespace orlix::installer {

enum class Control : std::int32_t {
  markWindow,
  stepLabel0,
  stepLabel1,
  stepLabel2,
  cardWindow,
  slideTitle,
  slideBody,
  stepCaption,
  pageTitle,
  pageText,
  ownCheckBox,
  previousButton,
  dotButton0,
  dotButton1,
  dotButton2,
  dotButton3,
  dotButton4,
  nextButton,
  pauseButton,
  showDetailsButton,
  percentLabel,
  progressSurface,
};
inline constexpr int kControlCount = 22;

constexpr Control StepLabel(int i) { return static_cast<Control>(static_cast<int>(Control::stepLabel0) + i); }
constexpr Control DotButton(int i) { return static_cast<Control>(static_cast<int>(Control::dotButton0) + i); }

struct ControlLayout {
  Box box;                         // logical pixels, frame client coordinates
  FontRole font = FontRole::none;  // font handed to the control, if any
  bool present = false;            // the stage creates this control
  friend constexpr bool operator==(const ControlLayout&, const ControlLayout&) = default;
};

struct Layout {
  std::array<ControlLayout, kControlCount> controls{};
  const ControlLayout& operator[](Control c) const { return controls[static_cast<std::size_t>(c)]; }
  ControlLayout& operator[](Control c) { return controls[static_cast<std::size_t>(c)]; }
};

// The ownCheckBox row is present on the ready stage; whether the control
// exists there depends on the host giving a check box.
Layout ComputeLayout(Stage stage, std::int32_t logicalWidth, std::int32_t logicalHeight);

// Divider above the page text, in device pixels: from ScaleToDpi(24) to the
// client width minus ScaleToDpi(24), at ScaleToDpi(H - 118), one pixel high.
Rect DividerRect(std::int32_t clientWidth, std::int32_t logicalHeight, std::uint32_t dpi);

// Square of step circle i (0..2) in device pixels; the digit text is centred in it.
Box StepCircle(int i, std::uint32_t dpi);

// Text of step circle i: "01", "02", "03".
const wchar_t* StepCircleText(int i);

}  // namespace orlix::installer
