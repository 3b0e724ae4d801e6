/*
 * Computes where the presentation's controls and hand-drawn parts go. `ComputeLayout` derives a
 * few shared anchors from the window size and stage, then writes a row for each control in logical
 * pixels, leaving scaling to the caller. `DividerRect` and `StepCircle` scale for themselves and
 * return device pixels, so their results must not be scaled again.
 */
#include "installer_ui/core/layout.hpp"

#include "installer_ui/core/dpi.hpp"

namespace orlix::installer {

Layout ComputeLayout(Stage stage, std::int32_t logicalWidth, std::int32_t logicalHeight) {
  const bool install = stage == Stage::install;
  const std::int32_t w = logicalWidth;
  const std::int32_t h = logicalHeight;
  const std::int32_t cw = w - 48;
  // The same 118 appears in `DividerRect` and in `CarouselArea`, so the three must change
  // together.
  const std::int32_t base = h - 118;
  // The install stage lifts the slide text by 30 to make room for the carousel row. The slide body
  // then ends at base - 38, two pixels above the row at base - 36.
  const std::int32_t title_y = install ? base - 87 : base - 57;
  // On the install stage the page text gives up 52 of this width so that it ends 4 pixels before
  // the percentage, whose right edge lines up with the progress bar.
  const std::int32_t text_w = install ? cw - 218 : cw - 227;
  // 354 is the full row width, since the last button starts at offset 290 and is 64 wide.
  const std::int32_t cx = (w - 354) / 2;
  const std::int32_t cy = base - 36;
  const int current_step = CurrentStepIndex(stage);

  Layout l;
  auto set = [&l](Control c, Box box, FontRole font, bool present) { l[c] = {box, font, present}; };

  set(Control::markWindow, {24, 17, 23, 23}, FontRole::none, true);
  // Labels use the same 98 pixel pitch as `StepCircle`, and each starts 5 pixels after its circle.
  for (int i = 0; i < 3; ++i) {
    set(StepLabel(i), {86 + 98 * i, 21, 70, 19}, i == current_step ? FontRole::titleFont : FontRole::smallFont,
        true);
  }
  set(Control::cardWindow, {24, 53, cw, title_y - 63}, FontRole::none, true);
  set(Control::slideTitle, {24, title_y, cw, 20}, FontRole::titleFont, true);
  set(Control::slideBody, {24, title_y + 21, cw, 28}, FontRole::smallFont, true);
  set(Control::stepCaption, {24, base + 10, text_w, 16}, FontRole::captionFont, true);
  set(Control::pageTitle, {24, base + 28, cw, 38}, FontRole::headingFont, true);
  set(Control::pageText, {24, base + 69, install ? text_w - 52 : text_w, 24},
      install ? FontRole::smallFont : FontRole::bodyFont, true);
  set(Control::ownCheckBox, {24, base + 91, text_w, 20}, FontRole::bodyFont, stage == Stage::ready);

  set(Control::previousButton, {cx, cy, 66, 30}, FontRole::bodyFont, install);
  // Dots are 30 wide on a pitch of 32, so the last ends at cx + 228, 4 pixels before the next
  // button.
  for (int i = 0; i < 5; ++i) set(DotButton(i), {cx + 70 + 32 * i, cy, 30, 30}, FontRole::bodyFont, install);
  set(Control::nextButton, {cx + 232, cy, 54, 30}, FontRole::bodyFont, install);
  set(Control::pauseButton, {cx + 290, cy, 64, 30}, FontRole::bodyFont, install);
  set(Control::showDetailsButton, {w - 225, h - 52, 110, 34}, FontRole::bodyFont, install);
  set(Control::percentLabel, {text_w - 24, base + 68, 48, 20}, FontRole::emphasisFont, install);
  set(Control::progressSurface, {24, base + 92, text_w, 7}, FontRole::none, install);
  return l;
}

Rect DividerRect(std::int32_t clientWidth, std::int32_t logicalHeight, std::uint32_t dpi) {
  const std::int32_t top = ScaleToDpi(logicalHeight - 118, dpi);
  // `clientWidth` is already in device pixels, unlike `logicalHeight`, so only the margin is
  // scaled. The line stays one device pixel thick at any DPI.
  return {ScaleToDpi(24, dpi), top, clientWidth - ScaleToDpi(24, dpi), top + 1};
}

Box StepCircle(int i, std::uint32_t dpi) {
  // One scaled value serves as both width and height, which keeps the shape square.
  const std::int32_t d = ScaleToDpi(22, dpi);
  return {ScaleToDpi(59 + 98 * i, dpi), ScaleToDpi(17, dpi), d, d};
}

const wchar_t* StepCircleText(int i) {
  static constexpr const wchar_t* kTexts[3] = {L"01", L"02", L"03"};
  return (i >= 0 && i < 3) ? kTexts[i] : L"";
}

}  // namespace orlix::installer
