#pragma once
// Geometry of the hand-drawn surfaces: the feature card with its animated
// picture, shadow and highlight box, the progress bar, and the rounded
// rectangle shape they all use. The painters turn these numbers into GDI+
// calls; nothing here draws.
//
// Guarantees: pure; all results in device pixels (doubles, to be narrowed to
// the drawing library's float). At rest (no transition) the picture is
// centred, unscaled and unskewed, and no highlight is drawn.
// Thread: any.
// Errors: none; "nothing to draw" is a flag in the result.
//
// Usage:
//   double t = TransitionElapsedMs(now, transitionStart);
//   CardGeometry g = ComputeCardGeometry({.width = w, .height = h, .pictureWidth = bw,
//       .pictureHeight = bh, .index = carousel.index, .elapsedMs = t, .dpi = dpi});
//   if (g.drawCard) { /* gradient on g.card, clip, shadow, transform, picture */ }

#include <array>
#include <cstdint>

#include "installer_ui/core/geometry.hpp"

namespace orlix::installer {

struct RectF {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend constexpr bool operator==(const RectF&, const RectF&) = default;
};

// x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
struct Matrix2D {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

// (1 - t/560)^3 below 560 ms, 0 from there on.
double EaseOut(double t);

// 0 below 350 ms, rising to 1 at 600, 1 through 1050, falling to 0 at 1550.
double HighlightOpacity(double t);

// Milliseconds since the transition began; the full transition length when
// there is none (transitionStart 0), so an unanimated card is painted at rest.
double TransitionElapsedMs(std::uint64_t now, std::uint64_t transitionStart);

// A transition is over once now reaches its start plus 1550 ms.
constexpr bool TransitionOver(std::uint64_t now, std::uint64_t transitionStart) {
  return now >= transitionStart + 1550;
}

struct CardInput {
  std::int32_t width = 0;   // client size, device pixels
  std::int32_t height = 0;
  std::int32_t pictureWidth = 0;   // the current slide's bitmap
  std::int32_t pictureHeight = 0;
  std::int32_t index = 0;          // current slide
  double elapsedMs = 1550;         // TransitionElapsedMs
  std::uint32_t dpi = 96;
  double highlight[4] = {0, 0, 0, 0};  // the slide's highlight: x, y, width, height fractions
};

struct CardGeometry {
  bool drawCard = false;    // false: the background fill is all there is
  RectF card;               // (0.5, 0.5, w - 1, h - 1): gradient fill, then the clip
  double cardRadius = 0;
  double scale = 0;         // picture scale to fit inside the padding
  double drawnWidth = 0;    // dw
  double drawnHeight = 0;   // dh
  double ease = 0;          // u
  double direction = 1;     // +1 on slides 1, 3, 5; -1 on slides 2 and 4
  RectF shadow;             // untransformed
  double shadowRadius = 0;
  Matrix2D transform;       // world transform for the picture and the highlight
  RectF picture;            // in the transformed space, also intersected into the clip
  double pictureRadius = 0;
  bool drawHighlight = false;
  std::uint8_t highlightAlpha = 0;  // over kAccent
  double highlightPenWidth = 0;
  RectF highlightRect;      // in the transformed space
};

CardGeometry ComputeCardGeometry(const CardInput& in);

struct ProgressBarGeometry {
  bool drawTrack = false;
  RectF track;
  double radius = 0;        // h / 2
  bool drawFill = false;
  RectF fill;
};

// Track always (for a client larger than one pixel), fill only for a
// percentage above 0; the fill width is percent × w / 100 truncated.
ProgressBarGeometry ComputeProgressBar(std::int32_t width, std::int32_t height, std::int32_t lastPercent);

struct Arc {
  RectF box;
  double startAngle = 0;
  double sweepAngle = 0;
};

// The four corner arcs of a rounded rectangle, in drawing order, after which
// the figure is closed. The corner box is the smaller of twice the radius and
// the shorter side, so narrow shapes become capsules or circles.
std::array<Arc, 4> RoundedRectArcs(const RectF& r, double radius);

}  // namespace orlix::installer
