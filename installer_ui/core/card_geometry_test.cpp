#include "installer_ui/core/card_geometry.hpp"

#include <gtest/gtest.h>

#include "installer_ui/core/test_printers.hpp"

#include <cmath>

#include "installer_ui/core/feature_slides.hpp"

namespace orlix::installer {
namespace {

TEST(EaseOut, CubicFallToZeroAt560Ms) {
  struct Case {
    double t, want;
  };
  constexpr Case kCases[] = {
      {0, 1}, {280, 0.125}, {140, 0.421875}, {420, 0.015625}, {559.999, 0}, {560, 0}, {1550, 0}, {99999, 0},
  };
  for (const Case& c : kCases) EXPECT_NEAR(EaseOut(c.t), c.want, 1e-6) << c.t;
}

TEST(HighlightOpacity, FadesInHoldsAndFadesOut) {
  struct Case {
    double t, want;
  };
  constexpr Case kCases[] = {
      {0, 0},     {349, 0},    {350, 0},    {475, 0.5}, {599, 0.996}, {600, 1},  {800, 1},
      {1050, 1},  {1051, 0.998}, {1300, 0.5}, {1549, 0.002}, {1550, 0}, {5000, 0},
  };
  for (const Case& c : kCases) EXPECT_NEAR(HighlightOpacity(c.t), c.want, 1e-9) << c.t;
}

TEST(TransitionElapsedMs, RestWhenNoTransition) {
  EXPECT_EQ(TransitionElapsedMs(5000, 0), 1550.0);
  EXPECT_EQ(TransitionElapsedMs(5000, 4000), 1000.0);
  EXPECT_EQ(TransitionElapsedMs(4000, 5000), 0.0);
  EXPECT_FALSE(TransitionOver(5549, 4000));
  EXPECT_TRUE(TransitionOver(5550, 4000));
}

CardInput Input(std::int32_t w, std::int32_t h, std::int32_t pw, std::int32_t ph, double t, std::int32_t index = 0,
                std::uint32_t dpi = 96) {
  CardInput in;
  in.width = w;
  in.height = h;
  in.pictureWidth = pw;
  in.pictureHeight = ph;
  in.index = index;
  in.elapsedMs = t;
  in.dpi = dpi;
  for (int i = 0; i < 4; ++i) in.highlight[i] = kFeatureSlides[static_cast<std::size_t>(index)].highlight[i];
  return in;
}

// Where the transformed picture's corner lands in card coordinates.
void Apply(const Matrix2D& m, double x, double y, double& ox, double& oy) {
  ox = m.m11 * x + m.m21 * y + m.dx;
  oy = m.m12 * x + m.m22 * y + m.dy;
}

TEST(CardGeometry, NothingButBackgroundWhenTooSmallOrWithoutPicture) {
  struct Case {
    const char* name;
    CardInput in;
  };
  const Case kCases[] = {
      {"width at 2 x 24", Input(48, 300, 100, 100, 1550)},
      {"height at 2 x 15", Input(300, 30, 100, 100, 1550)},
      {"width at 2 x 30 at 120 dpi", Input(60, 300, 100, 100, 1550, 0, 120)},
      {"height at 2 x 19 at 120 dpi", Input(300, 38, 100, 100, 1550, 0, 120)},
      {"picture without width", Input(728, 362, 0, 100, 1550)},
      {"picture without height", Input(728, 362, 100, -1, 1550)},
  };
  for (const Case& c : kCases) EXPECT_FALSE(ComputeCardGeometry(c.in).drawCard) << c.name;
  EXPECT_TRUE(ComputeCardGeometry(Input(49, 31, 100, 100, 1550)).drawCard);
}

TEST(CardGeometry, AtRestThePictureIsCentredWithinTheMargins) {
  struct Case {
    const char* name;
    std::int32_t w, h, pw, ph;
    double dw, dh;
  };
  // The install card at 96 dpi is 728 by 362: margins 24 at the sides, 15 at top and bottom.
  const Case kCases[] = {
      {"wide picture limited by width", 728, 362, 1360, 400, 680, 200},
      {"tall picture limited by height", 728, 362, 800, 1000, 265.6, 332},
      {"small picture is scaled up", 728, 362, 68, 33, 680, 330},
  };
  for (const Case& c : kCases) {
    const CardGeometry g = ComputeCardGeometry(Input(c.w, c.h, c.pw, c.ph, 1550));
    ASSERT_TRUE(g.drawCard) << c.name;
    EXPECT_NEAR(g.drawnWidth, c.dw, 1e-9) << c.name;
    EXPECT_NEAR(g.drawnHeight, c.dh, 1e-9) << c.name;
    EXPECT_EQ(g.ease, 0.0);
    EXPECT_FALSE(g.drawHighlight) << c.name;
    double left, top, right, bottom;
    Apply(g.transform, g.picture.x, g.picture.y, left, top);
    Apply(g.transform, g.picture.x + g.picture.width, g.picture.y + g.picture.height, right, bottom);
    EXPECT_NEAR(left, (c.w - c.dw) / 2, 1e-9) << c.name;
    EXPECT_NEAR(top, (c.h - c.dh) / 2, 1e-9) << c.name;
    EXPECT_NEAR(right - left, c.dw, 1e-9) << c.name;
    EXPECT_NEAR(bottom - top, c.dh, 1e-9) << c.name;
    EXPECT_GE(left, 24 - 1e-9) << c.name;
    EXPECT_GE(top, 15 - 1e-9) << c.name;
    EXPECT_TRUE(std::abs(left - 24) < 1e-9 || std::abs(top - 15) < 1e-9) << c.name;
    // The shadow sits 5 lower than the picture, unshrunk.
    EXPECT_NEAR(g.shadow.x, left, 1e-9) << c.name;
    EXPECT_NEAR(g.shadow.y, top + 5, 1e-9) << c.name;
  }
}

TEST(CardGeometry, CardShapeAndRadiiScaleWithDpi) {
  const CardGeometry g96 = ComputeCardGeometry(Input(728, 362, 100, 100, 1550));
  EXPECT_EQ(g96.card, (RectF{0.5, 0.5, 727, 361}));
  EXPECT_EQ(g96.cardRadius, 12);
  EXPECT_EQ(g96.shadowRadius, 7);
  EXPECT_EQ(g96.pictureRadius, 6);
  const CardGeometry g120 = ComputeCardGeometry(Input(910, 453, 100, 100, 1550, 0, 120));
  EXPECT_EQ(g120.cardRadius, 15);
  EXPECT_EQ(g120.shadowRadius, 9);   // 8.75
  EXPECT_EQ(g120.pictureRadius, 8);  // 7.5
}

// At the start of a transition the picture is 13 % narrower and 12 % shorter,
// sheared, 12 px sideways (left on slides 1, 3, 5; right on 2 and 4) and 10
// up; its shadow 8 % smaller, 10 px towards the other side and 9 lower.
TEST(CardGeometry, StartOfATransitionOnOddAndEvenSlides) {
  const std::int32_t w = 728, h = 362;
  for (std::int32_t index : {0, 1, 2, 3, 4}) {
    const CardGeometry g = ComputeCardGeometry(Input(w, h, 1360, 400, 0, index));
    const double sgn = index % 2 == 0 ? 1 : -1;
    EXPECT_EQ(g.direction, sgn);
    EXPECT_EQ(g.ease, 1.0);
    EXPECT_NEAR(g.transform.m11, 0.87, 1e-12);
    EXPECT_NEAR(g.transform.m22, 0.88, 1e-12);
    EXPECT_NEAR(g.transform.m12, 0.055 * sgn, 1e-12);
    EXPECT_NEAR(g.transform.m21, -0.15 * sgn, 1e-12);
    EXPECT_NEAR(g.transform.dx, w / 2.0 - 12 * sgn, 1e-12);
    EXPECT_NEAR(g.transform.dy, h / 2.0 - 10, 1e-12);
    EXPECT_NEAR(g.shadow.width, 680 * 0.92, 1e-9);
    EXPECT_NEAR(g.shadow.height, 200 * 0.92, 1e-9);
    EXPECT_NEAR(g.shadow.x, (w - 680 * 0.92) / 2 + 10 * sgn, 1e-9);
    EXPECT_NEAR(g.shadow.y, (h - 200 * 0.92) / 2 + 5 + 9, 1e-9);
    EXPECT_FALSE(g.drawHighlight);  // not before 350 ms
  }
}

TEST(CardGeometry, HighlightBoxAlphaOverTheTransition) {
  struct Case {
    double t;
    bool drawn;
    int alpha;
  };
  constexpr Case kCases[] = {
      {349, false, 0}, {350, false, 0}, {475, true, 107}, {600, true, 215}, {825, true, 215},
      {1050, true, 215}, {1300, true, 107}, {1549, true, 0}, {1550, false, 0},
  };
  for (const Case& c : kCases) {
    const CardGeometry g = ComputeCardGeometry(Input(728, 362, 1360, 400, c.t, 0));
    EXPECT_EQ(g.drawHighlight, c.drawn) << c.t;
    EXPECT_EQ(g.highlightAlpha, c.alpha) << c.t;
  }
  // Slide 1's box (0.345, 0.35, 0.26, 0.59) over a 680 by 200 picture, 2 px pen.
  const CardGeometry g = ComputeCardGeometry(Input(728, 362, 1360, 400, 800, 0));
  EXPECT_EQ(g.highlightPenWidth, 2);
  EXPECT_NEAR(g.highlightRect.x, 0.345 * 680 - 340, 1e-9);
  EXPECT_NEAR(g.highlightRect.y, 0.35 * 200 - 100, 1e-9);
  EXPECT_NEAR(g.highlightRect.width, 0.26 * 680, 1e-9);
  EXPECT_NEAR(g.highlightRect.height, 0.59 * 200, 1e-9);
  EXPECT_EQ(g.ease, 0.0);  // settled at 560 ms, the box shows on the resting picture
}

TEST(ProgressBar, TrackAloneFillAndTooSmall) {
  struct Case {
    std::int32_t w, h, percent;
    bool track, fill;
    double fillWidth;
  };
  constexpr Case kCases[] = {
      {510, 7, -1, true, false, 0}, {510, 7, 0, true, false, 0},   {510, 7, 1, true, true, 5},
      {510, 7, 42, true, true, 214}, {510, 7, 100, true, true, 510}, {1, 7, 50, false, false, 0},
      {510, 1, 50, false, false, 0}, {2, 2, 50, true, true, 1},
  };
  for (const Case& c : kCases) {
    const ProgressBarGeometry g = ComputeProgressBar(c.w, c.h, c.percent);
    EXPECT_EQ(g.drawTrack, c.track) << c.w << "x" << c.h << " " << c.percent;
    EXPECT_EQ(g.drawFill, c.fill) << c.w << "x" << c.h << " " << c.percent;
    if (c.fill) {
      EXPECT_EQ(g.fill.width, c.fillWidth) << c.percent;
    }
    if (c.track) {
      EXPECT_EQ(g.track, (RectF{0, 0, static_cast<double>(c.w), static_cast<double>(c.h)}));
      EXPECT_EQ(g.radius, c.h / 2.0);
    }
  }
}

TEST(RoundedRectArcs, CornersCapsulesAndCircles) {
  const auto arcs = RoundedRectArcs({10, 20, 100, 50}, 8);
  const Arc want[4] = {
      {{10, 20, 16, 16}, 180, 90},
      {{94, 20, 16, 16}, 270, 90},
      {{94, 54, 16, 16}, 0, 90},
      {{10, 54, 16, 16}, 90, 90},
  };
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(arcs[static_cast<std::size_t>(i)].box, want[i].box) << i;
    EXPECT_EQ(arcs[static_cast<std::size_t>(i)].startAngle, want[i].startAngle) << i;
    EXPECT_EQ(arcs[static_cast<std::size_t>(i)].sweepAngle, want[i].sweepAngle) << i;
  }
  // A 7 px bar with radius 3.5 is a capsule: the corner box is its height.
  EXPECT_EQ(RoundedRectArcs({0, 0, 510, 7}, 3.5)[1].box, (RectF{503, 0, 7, 7}));
  // A radius larger than the shape: the shorter side bounds the corner box.
  EXPECT_EQ(RoundedRectArcs({0, 0, 28, 28}, 15)[2].box, (RectF{0, 0, 28, 28}));
}

}  // namespace
}  // namespace orlix::installer
