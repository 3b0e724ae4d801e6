/*
 * Turns logical sizes, a DPI and measured rectangles into the device-pixel rectangles used to
 * place the installer window. `OuterRectFor` and `FitsWorkArea` serve the choice of size, which
 * comes first. `PlanHostPlacement` then takes the chosen size and works out the window, frame,
 * hover area and buttons.
 */
#include "installer_ui/core/host_placement.hpp"

#include "installer_ui/core/dpi.hpp"

namespace orlix::installer {

Rect OuterRectFor(std::int32_t w, std::int32_t h, std::uint32_t dpi, const FrameInsets* insets) {
  if (insets == nullptr) return {};
  // The insets are added unscaled, so they must already be in device pixels for this DPI.
  return {-insets->left, -insets->top, ScaleToDpi(w, dpi) + insets->right, ScaleToDpi(h, dpi) + insets->bottom};
}

bool FitsWorkArea(const Rect& outer, const Rect& work) {
  // Without the left < right test, the all-zero rectangle of a failed border computation would fit
  // every work area.
  return outer.left < outer.right && Width(outer) <= Width(work) && Height(outer) <= Height(work);
}

Rect CarouselArea(std::int32_t logicalWidth, std::int32_t logicalHeight, std::uint32_t dpi) {
  return {ScaleToDpi(24, dpi), ScaleToDpi(53, dpi), ScaleToDpi(logicalWidth - 24, dpi),
          ScaleToDpi(logicalHeight - 118, dpi)};
}

HostPlacement PlanHostPlacement(const HostPlacementInput& in) {
  const std::int32_t w = in.logicalWidth;
  const std::int32_t h = in.logicalHeight;
  const std::uint32_t dpi = in.dpi;
  const bool install = in.stage == Stage::install;

  HostPlacement p;
  p.window = CenterAndClamp(in.outerSize.width, in.outerSize.height, in.reference, in.work);
  // The page keeps running underneath, so it is parked just outside the
  // client area rather than hidden.
  p.moveInner = in.innerKnown;
  // The extra pixel leaves a gap: a width of 498 starts at -499 and ends at -1.
  if (in.innerKnown) p.innerPosition = {-in.innerSize.width - 1, -in.innerSize.height - 1};
  p.frame = {0, 0, ScaleToDpi(w, dpi), ScaleToDpi(h, dpi)};
  p.carouselArea = CarouselArea(w, h, dpi);
  // Both stages keep a 24 pixel right margin. Off the install stage Cancel moves left to leave
  // room for Next, even when there is no host Next.
  p.cancel = {ScaleToDpi(install ? w - 106 : w - 236, dpi), ScaleToDpi(h - 52, dpi), ScaleToDpi(82, dpi),
              ScaleToDpi(34, dpi)};
  p.placeNext = !install && in.hasHostNext;
  if (p.placeNext) {
    p.next = {ScaleToDpi(w - 146, dpi), ScaleToDpi(h - 52, dpi), ScaleToDpi(122, dpi), ScaleToDpi(34, dpi)};
  }
  return p;
}

}  // namespace orlix::installer
