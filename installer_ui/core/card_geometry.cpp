#include "installer_ui/core/card_geometry.hpp"

#include <algorithm>

#include "installer_ui/core/carousel_state.hpp"
#include "installer_ui/core/dpi.hpp"

namespace orlix::installer {

namespace {

constexpr double kEaseMs = 560;
constexpr double kHighlightFadeInStart = 350;
constexpr double kHighlightFullFrom = 600;
constexpr double kHighlightFullTo = 1050;
constexpr double kHighlightEnd = 1550;
constexpr double kHighlightMaxAlpha = 215;

}  // namespace

double EaseOut(double t) {
  if (t >= kEaseMs) return 0;
  const double r = 1 - t / kEaseMs;
  return r * r * r;
}

double HighlightOpacity(double t) {
  if (t < kHighlightFadeInStart) return 0;
  if (t < kHighlightFullFrom) return (t - kHighlightFadeInStart) / (kHighlightFullFrom - kHighlightFadeInStart);
  if (t <= kHighlightFullTo) return 1;
  if (t < kHighlightEnd) return (kHighlightEnd - t) / (kHighlightEnd - kHighlightFullTo);
  return 0;
}

double TransitionElapsedMs(std::uint64_t now, std::uint64_t transitionStart) {
  if (transitionStart == 0) return static_cast<double>(kTransitionMs);
  // The tick count never runs backwards; should it, treat the change as just begun.
  if (now < transitionStart) return 0;
  return static_cast<double>(now - transitionStart);
}

CardGeometry ComputeCardGeometry(const CardInput& in) {
  CardGeometry g;
  const double w = in.width;
  const double h = in.height;
  const std::int32_t pad_x = ScaleToDpi(24, in.dpi);
  const std::int32_t pad_y = ScaleToDpi(15, in.dpi);
  if (in.width <= 2 * pad_x || in.height <= 2 * pad_y) return g;
  if (in.pictureWidth <= 0 || in.pictureHeight <= 0) return g;

  g.drawCard = true;
  g.card = {0.5, 0.5, w - 1, h - 1};
  g.cardRadius = ScaleToDpi(12, in.dpi);

  g.scale = std::min((w - 2.0 * pad_x) / in.pictureWidth, (h - 2.0 * pad_y) / in.pictureHeight);
  const double dw = in.pictureWidth * g.scale;
  const double dh = in.pictureHeight * g.scale;
  g.drawnWidth = dw;
  g.drawnHeight = dh;

  const double u = EaseOut(in.elapsedMs);
  const double sgn = in.index % 2 == 0 ? 1.0 : -1.0;
  g.ease = u;
  g.direction = sgn;

  const double k = 1 - 0.08 * u;
  g.shadow = {(w - dw * k) / 2 + ScaleToDpi(10, in.dpi) * sgn * u,
              (h - dh * k) / 2 + ScaleToDpi(5, in.dpi) + ScaleToDpi(9, in.dpi) * u, dw * k, dh * k};
  g.shadowRadius = ScaleToDpi(7, in.dpi);

  g.transform = {1 - 0.13 * u,
                 0.055 * sgn * u,
                 -0.15 * sgn * u,
                 1 - 0.12 * u,
                 w / 2 - ScaleToDpi(12, in.dpi) * sgn * u,
                 h / 2 - ScaleToDpi(10, in.dpi) * u};

  g.picture = {-dw / 2, -dh / 2, dw, dh};
  g.pictureRadius = ScaleToDpi(6, in.dpi);

  const double f = HighlightOpacity(in.elapsedMs);
  if (f > 0) {
    g.drawHighlight = true;
    g.highlightAlpha = static_cast<std::uint8_t>(f * kHighlightMaxAlpha);
    g.highlightPenWidth = ScaleToDpi(2, in.dpi);
    g.highlightRect = {in.highlight[0] * dw - dw / 2, in.highlight[1] * dh - dh / 2, in.highlight[2] * dw,
                       in.highlight[3] * dh};
  }
  return g;
}

ProgressBarGeometry ComputeProgressBar(std::int32_t width, std::int32_t height, std::int32_t lastPercent) {
  ProgressBarGeometry g;
  if (width <= 1 || height <= 1) return g;
  g.drawTrack = true;
  g.track = {0, 0, static_cast<double>(width), static_cast<double>(height)};
  g.radius = height / 2.0;
  if (lastPercent > 0) {
    g.drawFill = true;
    const std::int64_t fill = static_cast<std::int64_t>(lastPercent) * width / 100;
    g.fill = {0, 0, static_cast<double>(fill), static_cast<double>(height)};
  }
  return g;
}

std::array<Arc, 4> RoundedRectArcs(const RectF& r, double radius) {
  const double d = std::min(2 * radius, std::min(r.width, r.height));
  const double right = r.x + r.width - d;
  const double bottom = r.y + r.height - d;
  return {{
      {{r.x, r.y, d, d}, 180, 90},
      {{right, r.y, d, d}, 270, 90},
      {{right, bottom, d, d}, 0, 90},
      {{r.x, bottom, d, d}, 90, 90},
  }};
}

}  // namespace orlix::installer
