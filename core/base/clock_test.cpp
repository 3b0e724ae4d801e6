/*
 * The fake clock is checked against exact sums, while the system clock, whose readings cannot be
 * fixed in advance, is checked only for identity, closeness and order.
 */
#include "core/base/clock.hpp"

#include <ctime>

#include <gtest/gtest.h>

namespace orlix::base {
namespace {

TEST(FakeClock, SleepAdvancesBothClocksWithoutBlocking) {
  FakeClock clock(1'700'000'000'000, 5'000);
  // Going through the base reference exercises the virtual call that real users of Clock make.
  Clock& as_interface = clock;
  as_interface.sleep_ms(3'600'000);  // an hour, instantly
  EXPECT_EQ(clock.wall_ms(), 1'700'003'600'000);
  EXPECT_EQ(clock.awake_ms(), 3'605'000u);
  EXPECT_EQ(clock.slept_ms(), 3'600'000u);
}

TEST(FakeClock, SuspendMovesOnlyWallTime) {
  FakeClock clock;
  clock.advance(10);
  clock.suspend(60'000);
  EXPECT_EQ(clock.wall_ms(), 60'010);
  EXPECT_EQ(clock.awake_ms(), 10u);
  EXPECT_EQ(clock.slept_ms(), 0u);
}

TEST(FakeClock, SettersCanMoveWallTimeBackwards) {
  FakeClock clock(1'000, 1'000);
  clock.set_wall_ms(-5);  // before 1970, as a badly set clock may read
  clock.set_awake_ms(2'000);
  EXPECT_EQ(clock.wall_ms(), -5);
  EXPECT_EQ(clock.awake_ms(), 2'000u);
}

TEST(SystemClock, ReadsRealTime) {
  Clock& clock = system_clock();
  EXPECT_EQ(&clock, &system_clock());
  // std::time counts whole seconds, so it can lag by up to 999 ms; the 5-second margin absorbs
  // that.
  const std::int64_t from_c = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
  EXPECT_NEAR(static_cast<double>(clock.wall_ms()), static_cast<double>(from_c), 5'000.0);
  const std::uint64_t a = clock.awake_ms();
  const std::uint64_t b = clock.awake_ms();
  // Equality is allowed because both reads may fall in the same millisecond.
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace orlix::base
