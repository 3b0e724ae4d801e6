#pragma once
// Size and place of the installer window while a presentation is attached.
// The window takes one of two fixed logical client sizes (the first that fits
// the monitor's work area once its borders are added at the current DPI), is
// centred where it was, clamped into the work area, and its Cancel (and on
// the welcome and ready stages its Next) button is moved onto the
// presentation. The window code feeds in what it reads from the platform and
// applies the returned rectangles.
//
// Guarantees: pure; no allocation.
// Thread: any.
// Errors: "no size fits" is an empty optional; an empty outer rectangle
// stands for a failed border computation, as on the platform.
//
// Usage:
//   FrameInsets insets = ...;  // AdjustWindowRectExForDpi of an empty rectangle
//   auto size = PickWindowSize(work, [&](int w, int h) { return OuterRectFor(w, h, dpi, &insets); });
//   if (!size) return false;
//   HostPlacement p = PlanHostPlacement({.stage = stage, .logicalWidth = size->width, ...});

#include <array>
#include <cstdint>
#include <optional>

#include "installer_ui/core/geometry.hpp"
#include "installer_ui/core/presentation_types.hpp"

namespace orlix::installer {

// Tried in this order.
inline constexpr std::array<Size, 2> kCandidateSizes{{{776, 630}, {632, 484}}};

// How far the window rectangle reaches beyond the client rectangle on each
// side (all non-negative for an ordinary framed window). Adjusting the empty
// rectangle gives (-left, -top, right, bottom).
struct FrameInsets {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// (0, 0, ScaleToDpi(w), ScaleToDpi(h)) grown by the insets; the all-zero
// rectangle when `insets` is null (the border computation failed).
Rect OuterRectFor(std::int32_t w, std::int32_t h, std::uint32_t dpi, const FrameInsets* insets);

// True when a non-empty outer rectangle is no wider and no taller than `work`.
bool FitsWorkArea(const Rect& outer, const Rect& work);

// The first candidate whose outer rectangle fits the work area.
// `outer_rect_for(w, h)` returns the outer rectangle for a logical size.
template <class OuterRectFn>
std::optional<Size> PickWindowSize(const Rect& work, OuterRectFn&& outer_rect_for) {
  for (const Size& candidate : kCandidateSizes) {
    if (FitsWorkArea(outer_rect_for(candidate.width, candidate.height), work)) return candidate;
  }
  return std::nullopt;
}

struct HostPlacementInput {
  Stage stage = Stage::install;
  std::int32_t logicalWidth = 776;
  std::int32_t logicalHeight = 630;
  std::uint32_t dpi = 96;
  Rect reference;     // attachWindowRect on the first placement, else the current window rectangle
  Size outerSize;     // size of OuterRectFor(logicalWidth, logicalHeight)
  Rect work;          // work area of the nearest monitor
  bool innerKnown = false;  // the page dialog's rectangle could be read
  Size innerSize;     // its size, when known
  bool hasHostNext = false;
};

struct HostPlacement {
  Rect window;               // the installer window, screen coordinates
  bool moveInner = false;
  Point innerPosition;       // page dialog moved just out of view, outer's client coordinates
  Box frame;                 // top of the z-order, client coordinates
  Rect carouselArea;         // hover area, frame client coordinates
  Box cancel;                // host Cancel, when present
  bool placeNext = false;    // welcome and ready stages with a host Next
  Box next;
};

// Steps after the work area has been read; when it cannot be read nothing is
// moved at all and this is not called.
HostPlacement PlanHostPlacement(const HostPlacementInput& in);

// The hover area of the carousel in device pixels: (24, 53, W - 24, H - 118) scaled.
Rect CarouselArea(std::int32_t logicalWidth, std::int32_t logicalHeight, std::uint32_t dpi);

}  // namespace orlix::installer
