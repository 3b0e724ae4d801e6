/*
 * The timer tick and the button commands both change the carousel state and then call ShowSlide,
 * which copies the current slide into the windows. The tick polls in a fixed order: minimised
 * state, host progress, DPI and system settings at intervals, then pointer, focus and automatic
 * advance. The last cursor position and focus window are kept in the record, so only a change
 * counts as activity. A pause command refreshes the same fields, so the next tick does not report
 * that state again.
 */
#include "installer_ui/win32/carousel_driver.hpp"

#include <commctrl.h>

#include <cwchar>

#include "installer_ui/core/card_geometry.hpp"
#include "installer_ui/core/feature_slides.hpp"
#include "installer_ui/core/progress.hpp"
#include "installer_ui/win32/exports.hpp"
#include "installer_ui/win32/host_geometry.hpp"
#include "installer_ui/win32/system_settings_win32.hpp"
#include "installer_ui/win32/tick_source.hpp"

namespace orlix::installer {
namespace {

// One extra place for the terminating null, which GetWindowTextW counts in the size it is given;
// longer text is cut to fit.
constexpr int kStatusCapacity = static_cast<int>(kMaxStatusLength) + 1;

bool SamePoint(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

// Pointer step of the tick; skipped when the cursor cannot be read.
void TrackPointer(Presentation& p, ULONGLONG now) {
  POINT cursor{};
  if (GetCursorPos(&cursor) == FALSE) return;
  const bool over = IsPointerOverCarousel(p, cursor);
  if (over != p.carousel.hovered) SetHovered(p.carousel, over, now);
  // The first reading only records the cursor, so a pointer already resting over the carousel is
  // not taken for a movement.
  if (over && p.cursorKnown && !SamePoint(cursor, p.lastCursor)) {
    RECT pause{};
    const bool over_pause = p.pauseButton != nullptr && GetWindowRect(p.pauseButton, &pause) != FALSE &&
                            PtInRect(&pause, cursor) != FALSE;
    OnPointerMoved(p.carousel, over_pause, now);
  }
  p.lastCursor = cursor;
  p.cursorKnown = true;
}

void TrackFocus(Presentation& p, ULONGLONG now) {
  HWND focus = GetFocus();
  if (focus == p.lastFocus) return;
  // Only direct children of the frame are asked for an id. A window of the installer could carry
  // the same number as a carousel button, so it is passed on as 0.
  const int id = (focus != nullptr && GetParent(focus) == p.frame) ? GetDlgCtrlID(focus) : 0;
  SetFocused(p.carousel, IsCarouselCommand(id), focus != nullptr && focus == p.pauseButton, now);
  p.lastFocus = focus;
}

}  // namespace

// The index must already be a valid slide number, because it goes straight into the table. Texts
// and card are refreshed in every stage, dots and pause button only during installation.
void ShowSlide(Presentation& p, bool animate) {
  const FeatureSlide& slide = kFeatureSlides[p.carousel.index];
  SetWindowTextW(p.slideTitle, slide.titleText);
  SetWindowTextW(p.slideBody, slide.bodyText);
  if (p.stage == Stage::install) {
    for (int i = 0; i < kSlideCount; ++i) {
      SendMessageW(p.dotButtons[i], BM_SETCHECK, i == p.carousel.index ? BST_CHECKED : BST_UNCHECKED, 0);
      InvalidateRect(p.dotButtons[i], nullptr, FALSE);
    }
    SetWindowTextW(p.pauseButton, PauseCaption(p.carousel));
    EnableWindow(p.pauseButton, PauseEnabled(p.carousel) ? TRUE : FALSE);
  }
  // Zero means that no transition is running; reduced motion overrides the caller's wish to
  // animate.
  p.transitionStart = (animate && !p.carousel.reducedMotion) ? PresentationTick() : 0;
  InvalidateRect(p.cardWindow, nullptr, FALSE);
}

bool IsPointerOverCarousel(const Presentation& p, POINT point) {
  // Asking for the topmost window at the point means that another window lying over the carousel
  // makes the answer false.
  HWND under = WindowFromPoint(point);
  if (under == nullptr || (under != p.frame && IsChild(p.frame, under) == FALSE)) return false;
  // The area is held in frame client coordinates. The point is a by-value copy, so the caller's
  // screen position stays unchanged.
  if (ScreenToClient(p.frame, &point) == FALSE) return false;
  return PtInRect(&p.carouselArea, point) != FALSE;
}

void MirrorHostProgress(Presentation& p) {
  // Stays at -1 when the bar is absent, destroyed or in marquee mode, where its position says
  // nothing about progress.
  std::int32_t percent = -1;
  if (p.hostProgressBar != nullptr && IsWindow(p.hostProgressBar) != FALSE &&
      (GetWindowLongW(p.hostProgressBar, GWL_STYLE) & PBS_MARQUEE) == 0) {
    PBRANGE range{};
    SendMessageW(p.hostProgressBar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    const auto position = static_cast<std::int32_t>(SendMessageW(p.hostProgressBar, PBM_GETPOS, 0, 0));
    percent = ProgressPercent(range.iLow, range.iHigh, position);
  }
  if (percent != p.lastPercent) {
    p.lastPercent = percent;
    wchar_t caption[kPercentTextCapacity];
    FormatPercent(percent, caption);
    SetWindowTextW(p.percentLabel, caption);
    InvalidateRect(p.progressSurface, nullptr, FALSE);
  }
  wchar_t status[kStatusCapacity] = {};
  if (p.hostStatus != nullptr && IsWindow(p.hostStatus) != FALSE) GetWindowTextW(p.hostStatus, status, kStatusCapacity);
  const wchar_t* wanted = status[0] == L'\0' ? kPreparingInstallation : status;
  wchar_t shown[kStatusCapacity] = {};
  // Compared with what the label really shows. Both buffers have the same size, so a status that
  // was cut still matches on the next tick and is not set again.
  GetWindowTextW(p.pageText, shown, kStatusCapacity);
  if (std::wcscmp(shown, wanted) != 0) SetWindowTextW(p.pageText, wanted);
}

void OnPresentationTimer(Presentation& p) {
  const ULONGLONG now = PresentationTick();
  if (IsIconic(p.outer) != FALSE) {
    p.minimised = true;
    return;
  }
  if (p.minimised) {
    p.minimised = false;
    RestartCountdown(p.carousel, now);
  }
  if (p.stage == Stage::install) MirrorHostProgress(p);
  if (now - p.lastSystemCheck >= kSystemCheckMs) {
    HWND frame = p.frame;
    const UINT dpi = GetDpiForWindow(p.outer);
    // GetDpiForWindow returns 0 on failure; that reading is ignored rather than treated as a DPI
    // change.
    if (dpi != 0 && dpi != p.dpi && !ApplyDpi(p, dpi)) {
      // The detach frees the record that p refers to, so the tick has to return at once.
      OrlixDetach(frame);
      return;
    }
    const bool was_reduced = p.carousel.reducedMotion;
    if (!ReadSystemSettings(p, now) || p.highContrast) {
      OrlixDetach(frame);
      return;
    }
    if (p.carousel.reducedMotion != was_reduced) {
      // Not animating also clears transitionStart, which ends a transition that was running when
      // reduced motion was switched on.
      ShowSlide(p, /*animate=*/false);
      RedrawWindow(p.frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
  }
  if (p.stage != Stage::install) return;
  // Pointer and focus are updated before Tick, so a hover or focus that begins now is known when
  // the advance is decided.
  TrackPointer(p, now);
  TrackFocus(p, now);
  if (Tick(p.carousel, now)) ShowSlide(p, /*animate=*/true);
  if (p.transitionStart != 0) {
    if (TransitionOver(now, p.transitionStart)) p.transitionStart = 0;
    // Also runs on the tick that clears transitionStart, so the card is painted once more in its
    // final state.
    InvalidateRect(p.cardWindow, nullptr, FALSE);
  }
}

void OnCarouselCommand(Presentation& p, int id) {
  const ULONGLONG now = PresentationTick();
  if (id == own_id::kPause) {
    // The click can arrive between two ticks, so hover and focus are brought up to date before the
    // pause is toggled.
    POINT cursor{};
    if (GetCursorPos(&cursor) != FALSE) {
      SetHovered(p.carousel, IsPointerOverCarousel(p, cursor), now);
      p.lastCursor = cursor;
      p.cursorKnown = true;
    }
    p.lastFocus = GetFocus();
    SetFocused(p.carousel, p.lastFocus != nullptr && p.lastFocus == p.pauseButton, /*focusIsPause=*/true, now);
    TogglePause(p.carousel, now);
    ShowSlide(p, /*animate=*/false);
    return;
  }
  // Previous on slide 0 passes -1 on to SelectSlide; the range is not handled here. An id matching
  // no case keeps the current slide.
  std::int32_t target = p.carousel.index;
  if (id == own_id::kPrevious) target = p.carousel.index - 1;
  if (id == own_id::kNext) target = p.carousel.index + 1;
  if (IsSlideButton(id)) target = id - own_id::kFirstSlide;
  SelectSlide(p.carousel, target, /*byUser=*/true, now);
  ShowSlide(p, /*animate=*/true);
}

}  // namespace orlix::installer
