#include "installer_ui/core/restore_plan.hpp"

#include "installer_ui/core/dpi.hpp"

namespace orlix::installer {

Size RestoredClientSize(const Rect& attachClientRect, std::uint32_t attachDpi, std::uint32_t dpiNow) {
  return {ScaleRounded(Width(attachClientRect), attachDpi, dpiNow),
          ScaleRounded(Height(attachClientRect), attachDpi, dpiNow)};
}

namespace {

Rect Offset(const Rect& r, std::int32_t dx, std::int32_t dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace

RestorePosition PlanRestorePosition(const RestorePositionInput& in) {
  Rect reference = in.reference;
  const Rect work = in.monitorKnown ? in.work : in.reference;
  // A placement's normal rectangle is in workspace coordinates; compare and
  // clamp in screen coordinates, then shift back.
  const std::int32_t to_screen_x = in.work.left - in.monitor.left;
  const std::int32_t to_screen_y = in.work.top - in.monitor.top;
  if (in.minimised && in.monitorKnown) reference = Offset(reference, to_screen_x, to_screen_y);

  // Untouched since the first placement at the same DPI: give back the exact
  // pre-attach rectangle instead of re-centring on the placed one.
  if (in.dpiNow == in.attachDpi && reference == in.placedWindowRect) reference = in.attachWindowRect;

  RestorePosition out;
  out.rect = CenterAndClamp(in.windowSize.width, in.windowSize.height, reference, work);
  out.viaPlacement = in.minimised;
  if (in.minimised && in.monitorKnown) out.rect = Offset(out.rect, -to_screen_x, -to_screen_y);
  return out;
}

ChildRestore PlanChildRestore(const SavedChildGeometry& saved, bool insideInner, std::uint32_t attachDpi,
                              std::uint32_t dpiNow) {
  ChildRestore out;
  out.rect = ScaleRounded(saved.rectInParent, attachDpi, dpiNow);
  if (insideInner) {
    out.show = ShowAction::leave;
  } else {
    out.show = saved.visible ? ShowAction::show_no_activate : ShowAction::hide;
  }
  return out;
}

}  // namespace orlix::installer
