/*
 * Checks the carousel rules at two levels. The tables put one state through one call at a fixed
 * time and compare the result, which pins each transition on its own. The later tests use
 * TimerDriver, which owns a state and a simulated clock and calls Tick in 33 ms steps, to show how
 * hover, Play and reduced motion play out over many ticks. No real time passes, so the expected
 * counts and deadlines are exact.
 */
#include "installer_ui/core/carousel_state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orlix::installer {
namespace {

// A countdown restarted at this time ends at 1000 + 6000 = 7000, the value that recurs in the
// expected states.
constexpr std::uint64_t kNow = 1000;
constexpr std::uint64_t kStale = 424242;  // a countdown value no operation would compute

// Builds a state from the flags that matter, with a recognisable countdown.
CarouselState State(std::int32_t index, bool paused, bool hovered, bool focused, bool resume, bool reduced,
                    std::uint64_t next = kStale) {
  // Every field of CarouselState is set here; a field added to the struct keeps its default in all
  // table rows until it is added here and in Describe.
  CarouselState s;
  s.index = index;
  s.paused = paused;
  s.hovered = hovered;
  s.focused = focused;
  s.resumeOverride = resume;
  s.reducedMotion = reduced;
  s.nextAdvanceAt = next;
  return s;
}

std::string Describe(const CarouselState& s) {
  // to_string has no bool overload, so the flags promote to int and print as 0 or 1.
  return "index=" + std::to_string(s.index) + " paused=" + std::to_string(s.paused) +
         " hovered=" + std::to_string(s.hovered) + " focused=" + std::to_string(s.focused) +
         " resume=" + std::to_string(s.resumeOverride) + " reduced=" + std::to_string(s.reducedMotion) +
         " next=" + std::to_string(s.nextAdvanceAt);
}

TEST(CarouselState, StartsOnTheFirstSlideRunningAndTheReadyStageOnTheSecond) {
  // Equality covers the countdown too: a new state has nextAdvanceAt 0, and Tick does nothing with
  // it until some call restarts the countdown.
  EXPECT_EQ(InitialCarousel(false), CarouselState{});
  EXPECT_EQ(InitialCarousel(false).index, 0);
  EXPECT_EQ(InitialCarousel(true).index, 1);
  EXPECT_FALSE(InitialCarousel(true).paused);
  EXPECT_EQ(InitialCarousel(true).nextAdvanceAt, 0u);
}

// Lists 11 of the 32 flag combinations, enough to show the order of precedence: reduced motion and
// pause each block alone, and the override lifts only hover and focus.
TEST(CarouselState, CanAutoAdvanceTruthTable) {
  struct Case {
    // The columns follow the order of the condition, with reduced first, while State takes it
    // last, so the call below reorders them.
    bool reduced, paused, hovered, focused, resume, want;
  };
  constexpr Case kCases[] = {
      {false, false, false, false, false, true},
      {false, false, true, false, false, false},
      {false, false, false, true, false, false},
      {false, false, true, true, false, false},
      {false, false, true, false, true, true},   // Play override beats hover
      {false, false, false, true, true, true},   // ... and focus
      {false, false, true, true, true, true},
      {false, true, false, false, false, false},
      {false, true, false, false, true, false},  // paused wins over the override
      {true, false, false, false, false, false},
      {true, false, true, false, true, false},   // reduced motion wins over everything
  };
  for (const Case& c : kCases) {
    const CarouselState s = State(0, c.paused, c.hovered, c.focused, c.resume, c.reduced);
    // Describe adds the flags to a failure message, since the rows have no names.
    EXPECT_EQ(CanAutoAdvance(s), c.want) << Describe(s);
  }
}

// One row per operation of the state machine: the state before, the call,
// and the whole state after (now is 1000 throughout).
struct OpCase {
  const char* name;
  CarouselState before;
  // A plain function pointer is enough because the lambdas capture nothing; kNow is a namespace
  // constant and can be used without capture.
  bool (*op)(CarouselState&);
  CarouselState after;
  // What op returned. Only Tick has a result of its own; the rows for the void operations return
  // false to fit the signature.
  bool result;
};

// Rows that leave out the last State argument start with the kStale countdown. An expected 0 or
// 7000 therefore proves that the call rewrote it, and an expected kStale proves that it was left
// alone: a pointer move over Pause must end with 424242 still in place. The Tick rows give
// explicit deadlines around kNow instead: 1001 is too early, 1000 is just due and 900 is overdue.
const OpCase kOpCases[] = {
    {"restart when running", State(2, false, false, false, false, false),
     [](CarouselState& s) { RestartCountdown(s, kNow); return false; }, State(2, false, false, false, false, false, 7000),
     false},
    {"restart while hovered", State(2, false, true, false, false, false),
     [](CarouselState& s) { RestartCountdown(s, kNow); return false; }, State(2, false, true, false, false, false, 0),
     false},
    {"select -1 wraps to the fifth slide", State(0, false, false, false, false, false),
     [](CarouselState& s) { SelectSlide(s, -1, false, kNow); return false; },
     State(4, false, false, false, false, false, 7000), false},
    {"select 5 wraps to the first slide", State(3, false, false, false, false, false),
     [](CarouselState& s) { SelectSlide(s, 5, false, kNow); return false; },
     State(0, false, false, false, false, false, 7000), false},
    {"select -6 wraps to the fifth slide", State(0, false, false, false, false, false),
     [](CarouselState& s) { SelectSlide(s, -6, false, kNow); return false; },
     State(4, false, false, false, false, false, 7000), false},
    {"select 12 wraps to the third slide", State(0, false, false, false, false, false),
     [](CarouselState& s) { SelectSlide(s, 12, false, kNow); return false; },
     State(2, false, false, false, false, false, 7000), false},
    {"a pick by the user pauses and cancels Play", State(1, false, true, false, true, false),
     [](CarouselState& s) { SelectSlide(s, 3, true, kNow); return false; },
     State(3, true, true, false, false, false, 0), false},
    {"an automatic pick keeps the override", State(1, false, true, false, true, false),
     [](CarouselState& s) { SelectSlide(s, 2, false, kNow); return false; },
     State(2, false, true, false, true, false, 7000), false},
    {"Pause", State(1, false, false, false, false, false, 6000),
     [](CarouselState& s) { TogglePause(s, kNow); return false; }, State(1, true, false, false, false, false, 0),
     false},
    {"Play sets the override and runs under the pointer", State(1, true, true, false, false, false, 0),
     [](CarouselState& s) { TogglePause(s, kNow); return false; }, State(1, false, true, false, true, false, 7000),
     false},
    {"Pause after Play clears the override", State(1, false, true, false, true, false),
     [](CarouselState& s) { TogglePause(s, kNow); return false; }, State(1, true, true, false, false, false, 0),
     false},
    {"hover on cancels the override", State(0, false, false, false, true, false),
     [](CarouselState& s) { SetHovered(s, true, kNow); return false; }, State(0, false, true, false, false, false, 0),
     false},
    {"hover off keeps the override", State(0, false, true, false, true, false),
     [](CarouselState& s) { SetHovered(s, false, kNow); return false; },
     State(0, false, false, false, true, false, 7000), false},
    {"hover off restarts a full wait", State(0, false, true, false, false, false, 0),
     [](CarouselState& s) { SetHovered(s, false, kNow); return false; },
     State(0, false, false, false, false, false, 7000), false},
    {"an unchanged hover still restarts", State(0, false, false, false, false, false, 3000),
     [](CarouselState& s) { SetHovered(s, false, kNow); return false; },
     State(0, false, false, false, false, false, 7000), false},
    {"focus on a carousel control cancels the override", State(0, false, false, false, true, false),
     [](CarouselState& s) { SetFocused(s, true, false, kNow); return false; },
     State(0, false, false, true, false, false, 0), false},
    {"focus on Pause keeps the override", State(0, false, false, false, true, false),
     [](CarouselState& s) { SetFocused(s, true, true, kNow); return false; },
     State(0, false, false, true, true, false, 7000), false},
    {"focus on Pause without override holds", State(0, false, false, false, false, false),
     [](CarouselState& s) { SetFocused(s, true, true, kNow); return false; },
     State(0, false, false, true, false, false, 0), false},
    {"focus leaving keeps the override", State(0, false, false, true, true, false),
     [](CarouselState& s) { SetFocused(s, false, false, kNow); return false; },
     State(0, false, false, false, true, false, 7000), false},
    {"pointer move off Pause ends the override", State(0, false, true, false, true, false, 6000),
     [](CarouselState& s) { OnPointerMoved(s, false, kNow); return false; },
     State(0, false, true, false, false, false, 0), false},
    {"pointer move over Pause changes nothing", State(0, false, true, false, true, false),
     [](CarouselState& s) { OnPointerMoved(s, true, kNow); return false; },
     State(0, false, true, false, true, false), false},
    {"pointer move without override does not even restart", State(0, false, false, false, false, false),
     [](CarouselState& s) { OnPointerMoved(s, false, kNow); return false; },
     State(0, false, false, false, false, false), false},
    {"reduced motion stops the countdown", State(0, false, false, false, false, false, 6000),
     [](CarouselState& s) { SetReducedMotion(s, true, kNow); return false; },
     State(0, false, false, false, false, true, 0), false},
    {"motion back on restarts", State(0, false, false, false, false, true, 0),
     [](CarouselState& s) { SetReducedMotion(s, false, kNow); return false; },
     State(0, false, false, false, false, false, 7000), false},
    {"tick before the deadline", State(0, false, false, false, false, false, 1001),
     [](CarouselState& s) { return Tick(s, kNow); }, State(0, false, false, false, false, false, 1001), false},
    {"tick at the deadline advances", State(0, false, false, false, false, false, 1000),
     [](CarouselState& s) { return Tick(s, kNow); }, State(1, false, false, false, false, false, 7000), true},
    {"tick after the deadline advances from the fifth to the first", State(4, false, false, false, false, false, 900),
     [](CarouselState& s) { return Tick(s, kNow); }, State(0, false, false, false, false, false, 7000), true},
    {"tick without a countdown", State(0, false, false, false, false, false, 0),
     [](CarouselState& s) { return Tick(s, kNow); }, State(0, false, false, false, false, false, 0), false},
    {"tick while hovered with a stale deadline", State(0, false, true, false, false, false, 10),
     [](CarouselState& s) { return Tick(s, kNow); }, State(0, false, true, false, false, false, 10), false},
    {"tick under reduced motion", State(0, false, false, false, false, true, 10),
     [](CarouselState& s) { return Tick(s, kNow); }, State(0, false, false, false, false, true, 10), false},
    {"tick with Play under the pointer advances", State(2, false, true, true, true, false, 1000),
     [](CarouselState& s) { return Tick(s, kNow); }, State(3, false, true, true, true, false, 7000), true},
};

TEST(CarouselState, EveryOperationChangesExactlyWhatItShould) {
  for (const OpCase& c : kOpCases) {
    // The table is const, so the operation works on a copy.
    CarouselState s = c.before;
    const bool result = c.op(s);
    EXPECT_EQ(result, c.result) << c.name;
    // Comparing the whole state also catches a call that changes a flag it should leave alone.
    EXPECT_EQ(s, c.after) << c.name << "\n  got  " << Describe(s) << "\n  want " << Describe(c.after);
  }
}

// Drives the state machine the way the 33 ms frame timer does.
struct TimerDriver {
  // Starts on the first slide with no countdown, so a test must call an operation that restarts it
  // before run_for can advance anything.
  CarouselState s;
  std::uint64_t now = 100000;
  int advances = 0;
  // Moves the clock by whole 33 ms steps that fit in ms and drops the remainder, so successive
  // calls do not add up exactly: run_for(5999) makes 181 steps and leaves now 5973 ms further on.
  void run_for(std::uint64_t ms) {
    const std::uint64_t end = now + ms;
    while (now + kInstallTimerMs <= end) {
      now += kInstallTimerMs;
      if (Tick(s, now)) ++advances;
    }
  }
};

TEST(CarouselState, AdvancesEverySixSecondsOnTheFirstTickAtOrAfterTheDeadline) {
  TimerDriver d;
  RestartCountdown(d.s, d.now);
  const std::uint64_t start = d.now;
  // Ends at 5973 ms, 27 short of the deadline.
  d.run_for(5999);
  EXPECT_EQ(d.advances, 0);
  // One more step fits, which brings the clock to 6006 and past the deadline.
  d.run_for(34);
  EXPECT_EQ(d.advances, 1);
  EXPECT_EQ(d.s.index, 1);
  // 6000 is not a multiple of 33: the advance came at the first tick at or after it.
  EXPECT_EQ(d.s.nextAdvanceAt, start + 6006 + 6000);
  // 24400 ms hold 739 steps. Each advance takes 182 steps, since 181 give only 5973 ms, so four
  // more fit and the index goes from 1 to 5, which wraps to 0.
  d.run_for(4 * 6100);
  EXPECT_EQ(d.s.index, 0);  // wrapped past the fifth slide
  EXPECT_EQ(d.advances, 5);
}

TEST(CarouselState, HoverHoldsTheSlideAndLeavingWaitsAFullInterval) {
  TimerDriver d;
  RestartCountdown(d.s, d.now);
  // Uses up 2970 ms of the first wait, which must not count after the hover ends.
  d.run_for(3000);
  // Hovering sets the deadline to 0, so the 20 seconds that follow cannot build up an overdue
  // advance.
  SetHovered(d.s, true, d.now);
  d.run_for(20000);
  EXPECT_EQ(d.advances, 0);
  SetHovered(d.s, false, d.now);
  // Reaches 5973 ms after the pointer left. Had the earlier 2970 ms been credited, an advance
  // would have come in this stretch.
  d.run_for(5990);
  EXPECT_EQ(d.advances, 0);
  // The single step that fits lands on 6006 ms, past the new deadline.
  d.run_for(50);
  EXPECT_EQ(d.advances, 1);
}

TEST(CarouselState, PlayUnderThePointerAdvancesUntilThePointerMovesOffPause) {
  TimerDriver d;
  SetHovered(d.s, true, d.now);
  // Two toggles are needed because only leaving the paused state sets the override; the first
  // merely pauses.
  TogglePause(d.s, d.now);  // Pause
  TogglePause(d.s, d.now);  // Play, pointer still over the carousel
  EXPECT_TRUE(d.s.resumeOverride);
  // The advance comes at 6006 ms. It is not a user pick, so the override survives it and the next
  // deadline is set despite the hover.
  d.run_for(6100);
  EXPECT_EQ(d.advances, 1);
  // Over Pause the call returns before touching the countdown, so the deadline at 12006 ms stands
  // and the next run, which ends at 12144 ms, meets it.
  OnPointerMoved(d.s, /*overPause=*/true, d.now);
  d.run_for(6100);
  EXPECT_EQ(d.advances, 2);
  // Ends the override while hovered is still true, so the deadline becomes 0 and 30 seconds bring
  // no further advance.
  OnPointerMoved(d.s, /*overPause=*/false, d.now);
  d.run_for(30000);
  EXPECT_EQ(d.advances, 2);
}

TEST(CarouselState, ReducedMotionNeverAdvances) {
  TimerDriver d;
  SetReducedMotion(d.s, true, d.now);
  // The unary plus turns each lambda into a function pointer; without it the elements would have
  // different types and the list could not be deduced. The operations run in order on the same
  // state: the two toggles pause and then play, so the later entries run with the override set and
  // still must not start a countdown.
  for (auto op : {+[](CarouselState& s, std::uint64_t n) { RestartCountdown(s, n); },
                  +[](CarouselState& s, std::uint64_t n) { TogglePause(s, n); },
                  +[](CarouselState& s, std::uint64_t n) { TogglePause(s, n); },
                  +[](CarouselState& s, std::uint64_t n) { SetHovered(s, false, n); },
                  +[](CarouselState& s, std::uint64_t n) { SelectSlide(s, 3, false, n); }}) {
    op(d.s, d.now);
    // Checked after each operation, because Tick would refuse to advance even with a deadline set
    // and the count alone would not show it.
    EXPECT_EQ(d.s.nextAdvanceAt, 0u);
    d.run_for(7000);
  }
  EXPECT_EQ(d.advances, 0);
}

TEST(CarouselState, PauseButtonCaptionAndEnabledState) {
  // The rows cover all four combinations; reduced motion decides the caption whether or not the
  // carousel is paused.
  struct Case {
    bool paused, reduced;
    // Written out instead of using the text constants, so a change of wording there fails this
    // test.
    std::wstring_view caption;
    bool enabled;
  };
  constexpr Case kCases[] = {
      {false, false, L"Pause", true},
      {true, false, L"Play", true},
      {false, true, L"Paused", false},
      {true, true, L"Paused", false},
  };
  for (const Case& c : kCases) {
    const CarouselState s = State(0, c.paused, false, false, false, c.reduced);
    // The view compares characters; two raw wide pointers would compare by address.
    EXPECT_EQ(std::wstring_view(PauseCaption(s)), c.caption);
    EXPECT_EQ(PauseEnabled(s), c.enabled);
  }
}

}  // namespace
}  // namespace orlix::installer
