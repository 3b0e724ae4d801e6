#pragma once
// The feature carousel's state machine. Every operation is a pure function of
// the state and the current 64-bit millisecond tick count; the window code
// calls them from button commands and from the frame's timer, then repaints.
//
// Guarantees: no allocation, no clock reads (now is always passed in). Every
// setter restarts the countdown, even when nothing changed, so each call
// begins a full 6000 ms wait; `Tick` restarts it only by advancing.
// Thread: any; the plug-in uses it on the installer's UI thread only.
// Errors: none.
//
// Usage:
//   CarouselState carousel{};                  // slide 1, running
//   RestartCountdown(carousel, now);           // first advance at now + 6000
//   if (Tick(carousel, now)) ShowSlide(...);   // from the 33 ms timer
//   SelectSlide(carousel, carousel.index + 1, /*byUser=*/true, now);

#include <cstdint>

namespace orlix::installer {

inline constexpr std::int32_t kSlideCount = 5;
inline constexpr std::uint64_t kAutoAdvanceMs = 6000;
inline constexpr std::uint32_t kInstallTimerMs = 33;   // install stage
inline constexpr std::uint32_t kStageTimerMs = 250;    // welcome and ready stages
inline constexpr std::uint64_t kSystemCheckMs = 1000;  // settings and DPI at most this often
inline constexpr std::uint64_t kTransitionMs = 1550;

struct CarouselState {
  std::int32_t index = 0;       // current slide, 0 to 4
  bool paused = false;          // the user paused, or picked a slide
  bool hovered = false;         // the pointer is over the carousel area
  bool focused = false;         // the keyboard focus is on a carousel control
  bool resumeOverride = false;  // Play pressed: advance despite hover and focus
  bool reducedMotion = false;   // animations off, or high contrast on
  std::uint64_t nextAdvanceAt = 0;  // tick of the next automatic advance; 0 for none
  friend constexpr bool operator==(const CarouselState&, const CarouselState&) = default;
};

// Not reduced motion, not paused, and either neither hovered nor focused or
// the Play override is set.
bool CanAutoAdvance(const CarouselState& s);

// nextAdvanceAt = now + 6000 when the carousel may advance, else 0.
void RestartCountdown(CarouselState& s, std::uint64_t now);

// Wraps i into 0..4 (-1 gives 4, 5 gives 0). A pick by the user pauses and
// cancels the Play override.
void SelectSlide(CarouselState& s, std::int32_t i, bool byUser, std::uint64_t now);

// Pause <-> Play. Play (leaving the paused state) sets the override so the
// slides advance even under the pointer; Pause clears it.
void TogglePause(CarouselState& s, std::uint64_t now);

// Entering the carousel area cancels the Play override.
void SetHovered(CarouselState& s, bool h, std::uint64_t now);

// Focus arriving on a carousel control cancels the Play override unless it is
// the Pause button itself.
void SetFocused(CarouselState& s, bool f, bool focusIsPause, std::uint64_t now);

// A pointer move inside the carousel off the Pause button ends the Play
// override. Without an override, or over Pause, it does nothing at all.
void OnPointerMoved(CarouselState& s, bool overPause, std::uint64_t now);

void SetReducedMotion(CarouselState& s, bool r, std::uint64_t now);

// Advances to the next slide when the countdown has run out; true when it did.
bool Tick(CarouselState& s, std::uint64_t now);

// The ready stage opens on the second slide.
constexpr CarouselState InitialCarousel(bool ready_stage) {
  CarouselState s{};
  s.index = ready_stage ? 1 : 0;
  return s;
}

// The Pause button's caption: "Paused" under reduced motion, "Play" while
// paused, "Pause" otherwise; it is enabled exactly when motion is allowed.
const wchar_t* PauseCaption(const CarouselState& s);
bool PauseEnabled(const CarouselState& s);

}  // namespace orlix::installer
