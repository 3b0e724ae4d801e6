#pragma once
// What the installer window and its descendants get back at detach: the
// outer window's rectangle (or its minimised placement), and for each saved
// descendant its rectangle scaled from the attach DPI to the current one and
// whether it is shown or hidden. The window code reads the platform, calls
// these, and applies the results; z-order is restored by putting the saved
// windows on top from the last to the first.
//
// Guarantees: pure; no allocation. Rescaling rounds halves away from zero.
// Thread: any.
// Errors: none; the restore has no failure path.
//
// Usage:
//   Size client = RestoredClientSize(attachClientRect, attachDpi, dpiNow);
//   ... grow by AdjustWindowRectExForDpi into window_size (or keep client) ...
//   RestorePosition pos = PlanRestorePosition({.windowSize = window_size, ...});
//   ChildRestore c = PlanChildRestore(saved, insideInner, attachDpi, dpiNow);

#include <cstdint>

#include "installer_ui/core/geometry.hpp"

namespace orlix::installer {

// Geometry part of one snapshot entry (the window handles stay with the DLL).
struct SavedChildGeometry {
  Rect rectInParent;  // parent client coordinates at the attach DPI
  bool visible = false;
};

// The client size at attach, rescaled to the DPI of the moment.
Size RestoredClientSize(const Rect& attachClientRect, std::uint32_t attachDpi, std::uint32_t dpiNow);

struct RestorePositionInput {
  Size windowSize;          // restored client size grown by the borders at dpiNow
  Rect reference;           // current window rectangle (attachWindowRect when unreadable),
                            // or the placement's normal rectangle when minimised
  bool minimised = false;   // the reference is the placement's normal rectangle
  bool monitorKnown = false;
  Rect work;                // work area of the nearest monitor, when known
  Rect monitor;             // that monitor's full rectangle, when known
  Rect placedWindowRect;    // window rectangle right after the first placement
  Rect attachWindowRect;    // window rectangle at attach
  std::uint32_t dpiNow = 96;
  std::uint32_t attachDpi = 96;
};

struct RestorePosition {
  // Screen coordinates for SetWindowPos; when `viaPlacement` is set, the
  // workspace coordinates to write into the placement's normal rectangle.
  Rect rect;
  bool viaPlacement = false;
};

// A window neither moved nor resized since the first placement, at an
// unchanged DPI, goes back to its pre-attach rectangle; otherwise it is
// centred where it is now. Either way it is clamped into the work area (the
// reference stands in for the work area when the monitor is unknown).
RestorePosition PlanRestorePosition(const RestorePositionInput& in);

enum class ShowAction : std::int32_t {
  leave = 0,         // inside the page dialog: the restore never shows or hides it
  show_no_activate,  // visible at attach
  hide,              // hidden at attach
};

struct ChildRestore {
  Rect rect;  // parent client coordinates at dpiNow, for a move without repaint
  ShowAction show = ShowAction::leave;
};

// `insideInner` is true for the page dialog itself and everything inside it.
ChildRestore PlanChildRestore(const SavedChildGeometry& saved, bool insideInner, std::uint32_t attachDpi,
                              std::uint32_t dpiNow);

// The window focused at attach gets the focus back only when the installer
// window is not minimised, the focus was inside the installer window when the
// teardown began, and that window still exists, enabled and visible.
constexpr bool ShouldRestoreFocus(bool minimised, bool focusWasInside, bool focusWindowExists, bool enabled,
                                  bool visible) {
  return !minimised && focusWasInside && focusWindowExists && enabled && visible;
}

}  // namespace orlix::installer
