// The fatal-signal report every test program carries: a death names its
// signal and its stack on standard error and is still a death by that
// signal; a sanitizer's own report of a signal it handles is left as it was.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "testing/fatal_signal_report.hpp"

namespace orlix::testing {

// Frames of the test program's own that the report must name (outside the
// anonymous namespace, so that they are exported): the stack is the test's,
// not only the handler's. Cold as a whole, so that an optimising build does
// not split the abort off into a part of its own with a name of its own.
[[gnu::noinline, gnu::cold]] void die_of(int signal) {
  if (signal == SIGABRT) std::abort();
  ::raise(signal);
  asm volatile("");  // not a tail call: this frame stays on the stack
}

// Deep enough to overflow any thread's stack; the depth keeps it finite,
// and each frame handed to the next keeps the compiler from folding the
// recursion into a loop.
[[gnu::noinline]] int recurse(int depth, volatile char* caller) {
  volatile char frame[4096];
  frame[0] = caller[0];
  frame[1] = 1;
  if (depth == 0) return frame[0];
  return recurse(depth - 1, frame) + frame[1];
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

class FatalSignalReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kThreadSanitizer) GTEST_SKIP() << "a ThreadSanitizer build reports nothing of its own";
  }
};

struct Case {
  int signal;
  std::string_view name;
  bool address_sanitizer_reports;  // ASan handles it itself (its defaults)
};

constexpr Case kCases[] = {
    {SIGABRT, "SIGABRT", false}, {SIGSEGV, "SIGSEGV", true}, {SIGBUS, "SIGBUS", true},
    {SIGILL, "SIGILL", false},   {SIGFPE, "SIGFPE", true},
};

TEST_F(FatalSignalReportTest, ADeathNamesItsSignalAndStackAndIsStillThatSignal) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    if (kAddressSanitizer && c.address_sanitizer_reports) {
      EXPECT_FALSE(fatal_signal_reported(c.signal));
      EXPECT_EXIT(die_of(c.signal), ::testing::ExitedWithCode(1), "AddressSanitizer");
      continue;
    }
    ASSERT_TRUE(fatal_signal_reported(c.signal));
    const std::string report = "\\*\\*\\* Fatal signal " + std::string(c.name) +
                               " in thread [0-9]+ .*; stack, innermost first:\n"
                               ".*die_of.*\n"
                               ".*End of the stack";
    EXPECT_EXIT(die_of(c.signal), ::testing::KilledBySignal(c.signal), report);
  }
}

TEST_F(FatalSignalReportTest, AStackOverflowIsReportedFromTheAlternateStack) {
  volatile char start[1] = {1};
  if (kAddressSanitizer) {
    EXPECT_EXIT(recurse(1 << 30, start), ::testing::ExitedWithCode(1), "AddressSanitizer: stack-overflow");
    return;
  }
  EXPECT_EXIT(recurse(1 << 30, start), ::testing::KilledBySignal(SIGSEGV),
              "Fatal signal SIGSEGV in thread .*\n.*recurse.*End of the stack");
}

}  // namespace
}  // namespace orlix::testing
