/*
 * Draws the presentation's surfaces with a mix of GDI and GDI+. Shapes come from the core geometry
 * functions, which turn client size, DPI and the record's state into device coordinates, and the
 * code here only renders them. The record is read and never changed, so a repaint shows whatever
 * stage, slide or percentage it holds at that moment. Painters other than the feature card rely on
 * the caller having filled the background.
 */
#include "installer_ui/win32/painting.hpp"

#include "installer_ui/core/card_geometry.hpp"
#include "installer_ui/core/colors.hpp"
#include "installer_ui/core/dpi.hpp"
#include "installer_ui/core/feature_slides.hpp"
#include "installer_ui/core/layout.hpp"
#include "installer_ui/core/mark_strokes.hpp"
#include "installer_ui/win32/fonts_layout.hpp"
#include "installer_ui/win32/gdiplus_include.hpp"
#include "installer_ui/win32/tick_source.hpp"
#include "installer_ui/win32/win32_geometry.hpp"

namespace orlix::installer {
namespace {

using Gdiplus::REAL;

REAL F(double v) { return static_cast<REAL>(v); }

void PaintStepHeader(const Presentation& p, HDC dc) {
  // The saved state undoes the font, background mode and text colour set below in one call. If it
  // cannot be saved, nothing is drawn, so the DC is never left altered.
  const int saved = SaveDC(dc);
  if (saved == 0) return;
  const int current = CurrentStepIndex(p.stage);
  {
    // The inner scope destroys the GDI+ object before GDI writes text on the same DC. GDI+ may
    // batch its output, and a circle flushed late would cover its numeral.
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    for (int i = 0; i < kStepCount; ++i) {
      const Box circle = StepCircle(i, p.dpi);
      Gdiplus::SolidBrush brush(ToGdiplus(i == current ? kAccent : kSoft));
      graphics.FillEllipse(&brush, circle.x, circle.y, circle.width, circle.height);
    }
  }
  SelectObject(dc, FontOf(p, FontRole::captionFont));
  SetBkMode(dc, TRANSPARENT);
  for (int i = 0; i < kStepCount; ++i) {
    RECT square = ToRECT(ToRect(StepCircle(i, p.dpi)));
    // The current circle is filled with the accent, so its numeral takes the background colour to
    // stand out; the others use the muted colour on the soft fill.
    SetTextColor(dc, i == current ? p.backgroundColor : p.mutedColor);
    DrawTextW(dc, StepCircleText(i), -1, &square, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  RestoreDC(dc, saved);
}

void PaintDivider(const Presentation& p, HDC dc, const RECT& client) {
  // DC_BRUSH is a stock object, so only its colour has to be put back and there is no brush to
  // delete.
  RECT line = ToRECT(DividerRect(static_cast<std::int32_t>(client.right - client.left), p.logicalHeight, p.dpi));
  const COLORREF old = SetDCBrushColor(dc, ToColorRef(kDivider));
  FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  SetDCBrushColor(dc, old);
}

void DrawCard(const Presentation& p, HDC dc, int w, int h) {
  HBITMAP picture = p.pictures[p.carousel.index];
  BITMAP info{};
  // A slot without a usable bitmap ends the drawing here and leaves the plain background.
  if (picture == nullptr || GetObjectW(picture, sizeof info, &info) == 0) return;
  CardInput in;
  in.width = w;
  in.height = h;
  in.pictureWidth = info.bmWidth;
  in.pictureHeight = info.bmHeight;
  in.index = p.carousel.index;
  // Progress is worked out from the clock at paint time, not counted in frames, so a late or
  // skipped repaint still shows the right point of the transition.
  in.elapsedMs = TransitionElapsedMs(PresentationTick(), p.transitionStart);
  in.dpi = p.dpi;
  const FeatureSlide& slide = kFeatureSlides[p.carousel.index];
  for (int i = 0; i < 4; ++i) in.highlight[i] = slide.highlight[i];
  const CardGeometry g = ComputeCardGeometry(in);
  if (!g.drawCard) return;
  Gdiplus::Bitmap bitmap(picture, nullptr);
  // Tested before the gradient is filled, so a picture GDI+ cannot read does not leave an empty
  // card behind.
  if (bitmap.GetLastStatus() != Gdiplus::Ok) return;

  Gdiplus::Graphics graphics(dc);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);

  Gdiplus::GraphicsPath card;
  AddRoundedRect(card, g.card, g.cardRadius);
  Gdiplus::LinearGradientBrush gradient(ToGdiplus(g.card), ToGdiplus(kAccent), ToGdiplus(kAccentDeep),
                                        Gdiplus::LinearGradientModeForwardDiagonal);
  graphics.FillPath(&gradient, &card);
  // From here on the shadow, picture and highlight are cut off at the card's rounded edge. The
  // clip is set before the transform, so it stays aligned with the card as drawn.
  graphics.SetClip(&card);

  Gdiplus::GraphicsPath shadow;
  AddRoundedRect(shadow, g.shadow, g.shadowRadius);
  Gdiplus::SolidBrush shadow_brush(ToGdiplus(kShadow));
  graphics.FillPath(&shadow_brush, &shadow);

  Gdiplus::Matrix transform(F(g.transform.m11), F(g.transform.m12), F(g.transform.m21), F(g.transform.m22),
                            F(g.transform.dx), F(g.transform.dy));
  graphics.SetTransform(&transform);
  Gdiplus::GraphicsPath frame;
  AddRoundedRect(frame, g.picture, g.pictureRadius);
  // The frame is clipped in transformed coordinates, and so follows the picture. Intersecting
  // keeps the card's clip in force; replacing it would let the picture spill over the card's edge.
  graphics.SetClip(&frame, Gdiplus::CombineModeIntersect);
  graphics.DrawImage(&bitmap, ToGdiplus(g.picture));

  if (g.drawHighlight) {
    // Drawn while the transform and both clips are still active, so the highlight moves with the
    // picture and cannot leave it.
    Gdiplus::Pen pen(Gdiplus::Color(g.highlightAlpha, kAccent.r, kAccent.g, kAccent.b), F(g.highlightPenWidth));
    const Gdiplus::RectF r = ToGdiplus(g.highlightRect);
    graphics.DrawRectangle(&pen, r.X, r.Y, r.Width, r.Height);
  }
}

}  // namespace

// GDI+ joins each arc to the end of the previous one with a straight line, which yields the sides;
// closing the figure adds the last one. The path is appended to, so callers pass a fresh one.
void AddRoundedRect(Gdiplus::GraphicsPath& path, const RectF& rect, double radius) {
  for (const Arc& arc : RoundedRectArcs(rect, radius)) {
    path.AddArc(ToGdiplus(arc.box), F(arc.startAngle), F(arc.sweepAngle));
  }
  path.CloseFigure();
}

void PaintFrame(const Presentation& p, HDC dc, const RECT& client) {
  PaintStepHeader(p, dc);
  PaintDivider(p, dc, client);
}

void PaintMark(const Presentation& p, HDC dc, const RECT& client) {
  Gdiplus::Graphics graphics(dc);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
  // The scale comes from the width alone; the client height plays no part.
  const double unit = MarkUnit(static_cast<std::int32_t>(client.right - client.left));
  const Gdiplus::Color color = ToGdiplus(MarkColor(p.highContrast, ColorsOf(p)));
  Gdiplus::SolidBrush brush(color);
  for (const MarkStroke& stroke : kMarkStrokes) {
    // The buffer sets the limit for the stroke table: a stroke may have at most 8 points.
    Gdiplus::PointF points[8];
    const int count = static_cast<int>(stroke.pointCount);
    for (int i = 0; i < count; ++i) {
      const MarkPoint device = MarkPointToDevice(stroke.points[i], unit);
      points[i] = Gdiplus::PointF(F(device.x), F(device.y));
    }
    if (stroke.filled) {
      graphics.FillPolygon(&brush, points, count, Gdiplus::FillModeAlternate);
    } else {
      Gdiplus::Pen pen(color, F(MarkPenWidth(stroke, unit)));
      pen.SetStartCap(Gdiplus::LineCapSquare);
      pen.SetEndCap(Gdiplus::LineCapSquare);
      pen.SetDashCap(Gdiplus::DashCapFlat);
      pen.SetLineJoin(Gdiplus::LineJoinMiter);
      graphics.DrawLines(&pen, points, count);
    }
  }
}

void PaintFeatureCard(const Presentation& p, HWND window, HDC dc) {
  RECT client{};
  GetClientRect(window, &client);
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  HDC memory = CreateCompatibleDC(dc);
  // An empty client still gets a real bitmap: 0 by 40 asks for 1 by 40. The copy below uses the
  // true width of 0 and so transfers nothing.
  HBITMAP buffer = memory != nullptr ? CreateCompatibleBitmap(dc, w > 0 ? w : 1, h > 0 ? h : 1) : nullptr;
  if (memory == nullptr || buffer == nullptr) {
    // Unbuffered: it flickers during a transition, but it still shows.
    if (buffer != nullptr) DeleteObject(buffer);
    if (memory != nullptr) DeleteDC(memory);
    FillRect(dc, &client, p.backgroundBrush);
    DrawCard(p, dc, w, h);
    return;
  }
  HGDIOBJ old = SelectObject(memory, buffer);
  FillRect(memory, &client, p.backgroundBrush);
  DrawCard(p, memory, w, h);
  // DrawCard's GDI+ objects are gone by the time it returns, so the buffer is complete before it
  // is copied to the screen.
  BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
  // GDI will not delete a bitmap that is still selected into a DC, so the old one goes back first.
  SelectObject(memory, old);
  DeleteObject(buffer);
  DeleteDC(memory);
}

void PaintProgressBar(const Presentation& p, HDC dc, const RECT& client) {
  const ProgressBarGeometry g = ComputeProgressBar(static_cast<std::int32_t>(client.right - client.left),
                                                   static_cast<std::int32_t>(client.bottom - client.top),
                                                   p.lastPercent);
  if (!g.drawTrack) return;
  Gdiplus::Graphics graphics(dc);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::GraphicsPath track;
  AddRoundedRect(track, g.track, g.radius);
  Gdiplus::SolidBrush track_brush(ToGdiplus(kTrack));
  graphics.FillPath(&track_brush, &track);
  // The fill is laid over the finished track with the same corner radius. Without a fill, the bare
  // track remains.
  if (g.drawFill) {
    Gdiplus::GraphicsPath fill;
    AddRoundedRect(fill, g.fill, g.radius);
    Gdiplus::SolidBrush fill_brush(ToGdiplus(kAccent));
    graphics.FillPath(&fill_brush, &fill);
  }
}

}  // namespace orlix::installer
