/*
 * Sizes and places the installer window for the presentation and puts it back at teardown. The
 * functions here gather rectangles and DPI from live windows, pass them to planning functions, and
 * apply the resulting plan. PickWindowSize has to run before PlaceHostWindow, which reads the
 * logical size it stores. ApplyDpi repeats the sequence for a new DPI, reaching placement and
 * layout through CreateFonts. RestoreHostWindow works from the rectangles, snapshot and DPI
 * recorded at attach.
 */
#include "installer_ui/win32/host_geometry.hpp"

#include "installer_ui/core/dpi.hpp"
#include "installer_ui/core/host_placement.hpp"
#include "installer_ui/core/restore_plan.hpp"
#include "installer_ui/win32/fonts_layout.hpp"
#include "installer_ui/win32/win32_geometry.hpp"

namespace orlix::installer {
namespace {

// The window's borders at `dpi`, from adjusting an empty client rectangle.
bool BorderInsets(HWND outer, UINT dpi, FrameInsets* insets) {
  RECT r{0, 0, 0, 0};
  const DWORD style = static_cast<DWORD>(GetWindowLongW(outer, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongW(outer, GWL_EXSTYLE));
  // Left and top come out negative, hence the changed signs: a result of -8, -31, 8, 8 gives
  // insets of 8, 31, 8, 8. FALSE means that no menu bar is counted.
  if (AdjustWindowRectExForDpi(&r, style, FALSE, ex_style, dpi) == FALSE) return false;
  *insets = {static_cast<std::int32_t>(-r.left), static_cast<std::int32_t>(-r.top),
             static_cast<std::int32_t>(r.right), static_cast<std::int32_t>(r.bottom)};
  return true;
}

Rect OuterRect(const Presentation& p, std::int32_t w, std::int32_t h) {
  FrameInsets insets;
  const bool known = BorderInsets(p.outer, p.dpi, &insets);
  return OuterRectFor(w, h, p.dpi, known ? &insets : nullptr);
}

// Leaves out SWP_NOZORDER on purpose of the stacking: of several calls, the last window ends on
// top.
void MoveOnTop(HWND window, const Box& box) {
  SetWindowPos(window, HWND_TOP, box.x, box.y, box.width, box.height, SWP_NOACTIVATE);
}

bool IsInside(HWND ancestor, HWND window) {
  return window == ancestor || IsChild(ancestor, window) != FALSE;
}

}  // namespace

bool PickWindowSize(Presentation& p) {
  Rect work;
  if (!NearestWorkArea(p.outer, &work, nullptr)) return false;
  // Candidates are measured with the borders at p.dpi, so the DPI must be set before this call. On
  // failure the stored logical size stays as it was.
  const auto size = PickWindowSize(work, [&](std::int32_t w, std::int32_t h) { return OuterRect(p, w, h); });
  if (!size) return false;
  p.logicalWidth = size->width;
  p.logicalHeight = size->height;
  return true;
}

void PlaceHostWindow(Presentation& p, bool initial) {
  HostPlacementInput in;
  in.stage = p.stage;
  in.logicalWidth = p.logicalWidth;
  in.logicalHeight = p.logicalHeight;
  in.dpi = p.dpi;
  RECT current{};
  // The first placement starts from the rectangle recorded at attach; later ones start from the
  // live window, so a move by the user is taken into account.
  in.reference = (initial || GetWindowRect(p.outer, &current) == FALSE) ? FromRECT(p.attachWindowRect)
                                                                       : FromRECT(current);
  in.outerSize = SizeOf(OuterRect(p, p.logicalWidth, p.logicalHeight));
  // Without a work area nothing has been moved yet, and the window stays where it is.
  if (!NearestWorkArea(p.outer, &in.work, nullptr)) return;
  RECT inner_rect{};
  in.innerKnown = p.inner != nullptr && GetWindowRect(p.inner, &inner_rect) != FALSE;
  if (in.innerKnown) in.innerSize = SizeOf(FromRECT(inner_rect));
  in.hasHostNext = p.hostNext != nullptr;
  const HostPlacement plan = PlanHostPlacement(in);

  SetWindowPos(p.outer, nullptr, plan.window.left, plan.window.top, Width(plan.window), Height(plan.window),
               SWP_NOZORDER | SWP_NOACTIVATE);
  if (initial) {
    RECT placed{};
    // Read back instead of copied from the plan, because a window can alter its size while it is
    // being moved.
    if (GetWindowRect(p.outer, &placed) != FALSE) p.placedWindowRect = placed;
  }
  if (plan.moveInner) {
    SetWindowPos(p.inner, nullptr, plan.innerPosition.x, plan.innerPosition.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The frame is raised first and the installer's buttons after it; the other way round the frame
  // would cover them.
  if (p.frame != nullptr) MoveOnTop(p.frame, plan.frame);
  p.carouselArea = ToRECT(plan.carouselArea);
  if (p.hostCancel != nullptr) MoveOnTop(p.hostCancel, plan.cancel);
  if (plan.placeNext && p.hostNext != nullptr) MoveOnTop(p.hostNext, plan.next);
}

// On failure p.dpi already holds the new value; the timer answers false by detaching.
bool ApplyDpi(Presentation& p, UINT newDpi) {
  p.dpi = newDpi;
  if (!PickWindowSize(p)) return false;
  if (!CreateFonts(p, /*relayout=*/true)) return false;
  RedrawWindow(p.frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  return true;
}

void RestoreHostWindow(Presentation& p, bool focusWasInside) {
  HWND outer = p.outer;
  UINT dpi_now = GetDpiForWindow(outer);
  if (dpi_now == 0) dpi_now = p.dpi;

  RestorePositionInput in;
  RECT current{};
  in.reference = GetWindowRect(outer, &current) != FALSE ? FromRECT(current) : FromRECT(p.attachWindowRect);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  in.minimised = IsIconic(outer) != FALSE && GetWindowPlacement(outer, &placement) != FALSE;
  // A minimised window reports a parked position off the desktop, so its normal position serves as
  // the reference instead.
  if (in.minimised) in.reference = FromRECT(placement.rcNormalPosition);

  // The client size is what gets scaled from the attach DPI to the current one; the borders are
  // then added afresh for the current DPI.
  const Size client = RestoredClientSize(FromRECT(p.attachClientRect), p.attachDpi, dpi_now);
  RECT grown{0, 0, client.width, client.height};
  const DWORD style = static_cast<DWORD>(GetWindowLongW(outer, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongW(outer, GWL_EXSTYLE));
  if (AdjustWindowRectExForDpi(&grown, style, FALSE, ex_style, dpi_now) == FALSE) grown = RECT{0, 0, client.width, client.height};
  in.windowSize = SizeOf(FromRECT(grown));
  in.monitorKnown = NearestWorkArea(outer, &in.work, &in.monitor);
  in.placedWindowRect = FromRECT(p.placedWindowRect);
  in.attachWindowRect = FromRECT(p.attachWindowRect);
  in.dpiNow = dpi_now;
  in.attachDpi = p.attachDpi;
  const RestorePosition position = PlanRestorePosition(in);
  if (position.viaPlacement) {
    // Changing only the normal rectangle keeps the window minimised and takes effect when the user
    // opens it again.
    placement.rcNormalPosition = ToRECT(position.rect);
    SetWindowPlacement(outer, &placement);
  } else {
    SetWindowPos(outer, nullptr, position.rect.left, position.rect.top, Width(position.rect),
                 Height(position.rect), SWP_NOZORDER | SWP_NOACTIVATE);
  }

  for (std::uint32_t i = 0; i < p.snapshotCount; ++i) {
    const SavedChild& saved = p.snapshot[i];
    // The installer may have destroyed a child since the snapshot, so each handle is checked
    // before use.
    if (IsWindow(saved.child) == FALSE) continue;
    const bool inside_inner = p.inner != nullptr && IsInside(p.inner, saved.child);
    const ChildRestore plan =
        PlanChildRestore({FromRECT(saved.rectInParent), saved.visible}, inside_inner, p.attachDpi, dpi_now);
    MoveWindow(saved.child, plan.rect.left, plan.rect.top, Width(plan.rect), Height(plan.rect), FALSE);
    if (plan.show == ShowAction::show_no_activate) ShowWindow(saved.child, SW_SHOWNA);
    if (plan.show == ShowAction::hide) ShowWindow(saved.child, SW_HIDE);
  }
  // Last to first, so the first entry ends on top as it was at the snapshot.
  for (std::uint32_t i = p.snapshotCount; i-- > 0;) {
    // With entries A, B, C the calls raise C, then B, then A, leaving A on top. An empty snapshot
    // skips the loop, as the count is tested before it is lowered.
    HWND child = p.snapshot[i].child;
    if (IsWindow(child) == FALSE) continue;
    SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // Comes before the focus test, which asks whether the old focus window is enabled; that window
  // may be inner itself.
  if (p.inner != nullptr && IsWindow(p.inner) != FALSE) EnableWindow(p.inner, p.innerWasEnabled ? TRUE : FALSE);
  HWND focus = p.focusAtAttach;
  const bool focus_exists = focus != nullptr && IsWindow(focus) != FALSE;
  if (ShouldRestoreFocus(IsIconic(outer) != FALSE, focusWasInside, focus_exists,
                         focus_exists && IsWindowEnabled(focus) != FALSE,
                         focus_exists && IsWindowVisible(focus) != FALSE)) {
    SetFocus(focus);
  }
  // The children were moved without repainting, so everything is redrawn once here.
  RedrawWindow(outer, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace orlix::installer
