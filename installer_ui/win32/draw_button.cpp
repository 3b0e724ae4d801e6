/*
 * Collects a button's live state, lets DescribeButton turn it into a look, and paints that look in
 * layers: background, rounded shape, caption, focus rectangle. The look is settled before the DC
 * is touched.
 */
#include "installer_ui/win32/draw_button.hpp"

#include "installer_ui/core/button_look.hpp"
#include "installer_ui/win32/fonts_layout.hpp"
#include "installer_ui/win32/gdiplus_include.hpp"
#include "installer_ui/win32/win32_geometry.hpp"

namespace orlix::installer {

bool DrawButton(const Presentation& p, const NMCUSTOMDRAW& draw) {
  if (draw.dwDrawStage != CDDS_PREPAINT) return false;
  HWND button = draw.hdr.hwndFrom;
  HDC dc = draw.hdc;
  ButtonState state;
  state.id = static_cast<int>(draw.hdr.idFrom);
  state.item = FromRECT(draw.rc);
  state.disabled = IsWindowEnabled(button) == FALSE;
  state.hot = (draw.uItemState & CDIS_HOT) != 0;
  state.focus = (draw.uItemState & CDIS_FOCUS) != 0;
  // The focus flag alone is not enough: Windows hides focus cues until the keyboard is used, and
  // the button reports that here.
  state.hideFocus = (SendMessageW(button, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
  state.carouselIndex = p.carousel.index;
  const ButtonLook look = DescribeButton(state, ColorsOf(p), p.dpi);

  const int saved = SaveDC(dc);
  if (saved == 0) return false;
  RECT item = draw.rc;
  // The whole item is filled first, because the rounded shape leaves the corners uncovered.
  FillRect(dc, &item, p.backgroundBrush);
  if (look.drawShape) {
    // The GDI+ objects live only in this block, so they are gone before plain GDI draws text on
    // the same DC.
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::GraphicsPath shape;
    AddRoundedRect(shape, ToRectF(look.shape), look.radius);
    Gdiplus::SolidBrush fill(ToGdiplus(look.fill));
    graphics.FillPath(&fill, &shape);
    if (look.outline) {
      Gdiplus::Pen pen(ToGdiplus(look.outlineColor), static_cast<Gdiplus::REAL>(look.outlineWidth));
      graphics.DrawPath(&pen, &shape);
    }
  }
  wchar_t caption[96] = {};
  GetWindowTextW(button, caption, 96);
  SelectObject(dc, FontOf(p, look.font));
  SetTextColor(dc, ToColorRef(look.textColor));
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, caption, -1, &item, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (look.focusRect) {
    RECT focus = ToRECT(look.focusBox);
    DrawFocusRect(dc, &focus);
  }
  RestoreDC(dc, saved);
  return true;
}

}  // namespace orlix::installer
