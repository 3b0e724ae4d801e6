/*
 * Makes the font set, maps each layout control to its window, and places the windows. Control
 * values serve as indexes, and WindowOf ties them to fields of the record; both the layout loop
 * and the text colour lookup go through it. Logical size, DPI and stage must be set in the record
 * first, since fonts and layout are computed from them.
 */
#include "installer_ui/win32/fonts_layout.hpp"

#include "installer_ui/core/dpi.hpp"
#include "installer_ui/core/fonts.hpp"
#include "installer_ui/win32/host_geometry.hpp"

namespace orlix::installer {
namespace {

// Empty slots are skipped and freed ones set to null, so a partly filled array can be passed.
void DeleteFonts(HFONT (&fonts)[kFontCount]) {
  for (HFONT& font : fonts) {
    if (font != nullptr) DeleteObject(font);
    font = nullptr;
  }
}

}  // namespace

// With relayout set, the host window and the controls are also placed anew, which hands the new
// fonts to the controls.
bool CreateFonts(Presentation& p, bool relayout) {
  HFONT made[kFontCount] = {};
  for (int i = 0; i < kFontCount; ++i) {
    const FontSpec font = FontFor(static_cast<FontRole>(i), p.logicalWidth, p.dpi);
    made[i] = CreateFontW(font.height, 0, 0, 0, font.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, kFontFace);
    // Nothing in the record has changed yet; only the fonts made so far need freeing, as the later
    // slots are still null.
    if (made[i] == nullptr) {
      DeleteFonts(made);
      return false;
    }
  }
  HFONT old[kFontCount] = {};
  for (int i = 0; i < kFontCount; ++i) {
    old[i] = p.fonts[i];
    p.fonts[i] = made[i];
  }
  if (relayout) {
    PlaceHostWindow(p, /*initial=*/false);
    LayoutControls(p);
  }
  // Deleted only now: until the controls were handed the new set they still
  // drew with the old one.
  DeleteFonts(old);
  return true;
}

// A new Control value needs a case here; without one it yields null and LayoutControls passes over
// it.
HWND WindowOf(const Presentation& p, Control control) {
  switch (control) {
    case Control::markWindow: return p.markWindow;
    case Control::stepLabel0: return p.stepLabels[0];
    case Control::stepLabel1: return p.stepLabels[1];
    case Control::stepLabel2: return p.stepLabels[2];
    case Control::cardWindow: return p.cardWindow;
    case Control::slideTitle: return p.slideTitle;
    case Control::slideBody: return p.slideBody;
    case Control::stepCaption: return p.stepCaption;
    case Control::pageTitle: return p.pageTitle;
    case Control::pageText: return p.pageText;
    case Control::ownCheckBox: return p.ownCheckBox;
    case Control::previousButton: return p.previousButton;
    case Control::dotButton0: return p.dotButtons[0];
    case Control::dotButton1: return p.dotButtons[1];
    case Control::dotButton2: return p.dotButtons[2];
    case Control::dotButton3: return p.dotButtons[3];
    case Control::dotButton4: return p.dotButtons[4];
    case Control::nextButton: return p.nextButton;
    case Control::pauseButton: return p.pauseButton;
    case Control::showDetailsButton: return p.showDetailsButton;
    case Control::percentLabel: return p.percentLabel;
    case Control::progressSurface: return p.progressSurface;
  }
  return nullptr;
}

void LayoutControls(Presentation& p) {
  const Layout layout = ComputeLayout(p.stage, p.logicalWidth, p.logicalHeight);
  for (int i = 0; i < kControlCount; ++i) {
    const Control control = static_cast<Control>(i);
    HWND window = WindowOf(p, control);
    if (window == nullptr) continue;
    const ControlLayout& row = layout[control];
    const Box device = ScaleToDpi(row.box, p.dpi);
    // Moves without repainting, so a caller that lays out visible controls has to redraw them, as
    // ApplyDpi does.
    MoveWindow(window, device.x, device.y, device.width, device.height, FALSE);
    if (row.font != FontRole::none) {
      SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(p, row.font)), FALSE);
    }
  }
}

ColorSet ColorsOf(const Presentation& p) {
  // The order is positional: background, text, muted.
  return {FromColorRef(p.backgroundColor), FromColorRef(p.textColor), FromColorRef(p.mutedColor)};
}

// Searches the layout for the control that owns this window; a window it does not find gets the
// plain text colour.
COLORREF StaticTextColorOf(const Presentation& p, HWND control) {
  const ColorSet colors = ColorsOf(p);
  for (int i = 0; i < kControlCount; ++i) {
    const Control c = static_cast<Control>(i);
    if (WindowOf(p, c) == control) return ToColorRef(StaticTextColor(c, p.stage, colors));
  }
  return p.textColor;
}

}  // namespace orlix::installer
