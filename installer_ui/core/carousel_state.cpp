/*
 * Holds one deadline, nextAdvanceAt, in step with the flags that permit or block automatic
 * advance. Each setter writes its flags before calling RestartCountdown, which asks CanAutoAdvance
 * again, so a blocked carousel gets deadline 0 and a released one a full wait. Tick moves on
 * through SelectSlide as a non-user pick, which also sets the next deadline.
 */
#include "installer_ui/core/carousel_state.hpp"

#include "installer_ui/core/texts.hpp"

namespace orlix::installer {

bool CanAutoAdvance(const CarouselState& s) {
  return !s.reducedMotion && !s.paused && ((!s.hovered && !s.focused) || s.resumeOverride);
}

void RestartCountdown(CarouselState& s, std::uint64_t now) {
  s.nextAdvanceAt = CanAutoAdvance(s) ? now + kAutoAdvanceMs : 0;
}

void SelectSlide(CarouselState& s, std::int32_t i, bool byUser, std::uint64_t now) {
  // The remainder keeps the sign of i, so one % is not enough: -6 % 5 is -1, then (-1 + 5) % 5
  // gives 4.
  s.index = ((i % kSlideCount) + kSlideCount) % kSlideCount;
  if (byUser) {
    s.paused = true;
    s.resumeOverride = false;
  }
  RestartCountdown(s, now);
}

void TogglePause(CarouselState& s, std::uint64_t now) {
  const bool was_paused = s.paused;
  s.paused = !was_paused;
  s.resumeOverride = was_paused;
  RestartCountdown(s, now);
}

void SetHovered(CarouselState& s, bool h, std::uint64_t now) {
  s.hovered = h;
  if (h) s.resumeOverride = false;
  RestartCountdown(s, now);
}

void SetFocused(CarouselState& s, bool f, bool focusIsPause, std::uint64_t now) {
  s.focused = f;
  if (f && !focusIsPause) s.resumeOverride = false;
  RestartCountdown(s, now);
}

void OnPointerMoved(CarouselState& s, bool overPause, std::uint64_t now) {
  if (!s.resumeOverride || overPause) return;
  s.resumeOverride = false;
  RestartCountdown(s, now);
}

void SetReducedMotion(CarouselState& s, bool r, std::uint64_t now) {
  s.reducedMotion = r;
  RestartCountdown(s, now);
}

bool Tick(CarouselState& s, std::uint64_t now) {
  if (!CanAutoAdvance(s) || s.nextAdvanceAt == 0 || now < s.nextAdvanceAt) return false;
  // The new deadline counts from now, so a late tick advances one slide only.
  SelectSlide(s, s.index + 1, false, now);
  return true;
}

const wchar_t* PauseCaption(const CarouselState& s) {
  if (s.reducedMotion) return text::kPaused;
  return s.paused ? text::kPlay : text::kPause;
}

bool PauseEnabled(const CarouselState& s) { return !s.reducedMotion; }

}  // namespace orlix::installer
