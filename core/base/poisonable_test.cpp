#include "core/base/poisonable.hpp"

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace orlix::base {
namespace {

TEST(Poisonable, GuardGivesAccessAndReleasesOnScopeExit) {
  Poisonable<std::string> text(std::string("a"));
  {
    auto guard = text.lock();
    ASSERT_TRUE(guard.has_value());
    **guard += "b";
    EXPECT_EQ((*guard)->size(), 2u);
  }
  auto again = text.lock();  // would deadlock if the first guard had kept it
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(**again, "ab");
  EXPECT_FALSE(text.poisoned());
}

TEST(Poisonable, UnwindingThroughAGuardPoisonsEveryLaterLock) {
  Poisonable<int> value(1);
  try {
    auto guard = value.lock();
    **guard = 2;
    throw std::runtime_error("task failed half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(value.poisoned());
  for (int i = 0; i < 2; ++i) {
    auto guard = value.lock();
    ASSERT_FALSE(guard.has_value());
    EXPECT_EQ(guard.error().message, "lock poisoned");
  }
}

// A guard taken and released inside a destructor that runs during some
// other unwinding saw the exception already in flight: it must not poison.
struct ReleasesDuringUnrelatedUnwinding {
  Poisonable<int>* lock;
  ~ReleasesDuringUnrelatedUnwinding() {
    auto guard = lock->lock();
    if (guard) **guard += 1;
  }
};

TEST(Poisonable, GuardTakenDuringUnwindingDoesNotPoison) {
  Poisonable<int> value(0);
  try {
    ReleasesDuringUnrelatedUnwinding cleanup{&value};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.poisoned());
  auto guard = value.lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(**guard, 1);
}

TEST(Poisonable, MovedGuardKeepsTheLockAndPoisonsOnlyOnce) {
  Poisonable<int> value(0);
  {
    auto first = value.lock();
    ASSERT_TRUE(first.has_value());
    auto moved = std::move(*first);
    *moved = 5;
    // The moved-from guard is destroyed at scope end too; it must not unlock twice.
  }
  auto guard = value.lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(**guard, 5);
}

TEST(Poisonable, ExplicitPoisonMarksTheLock) {
  Poisonable<int> value(0);
  {
    auto guard = value.lock();
    guard->poison();
  }
  EXPECT_TRUE(value.poisoned());
  EXPECT_FALSE(value.lock().has_value());
}

TEST(Poisonable, WaiterSeesPoisonLeftByTheHolderItWaitedFor) {
  Poisonable<int> value(0);
  auto held = value.lock();
  ASSERT_TRUE(held.has_value());
  bool waiter_got_lock = true;
  std::thread waiter([&] { waiter_got_lock = value.lock().has_value(); });
  // Give the waiter time to block; the outcome does not depend on it.
  std::this_thread::yield();
  held->poison();
  held = fail("released");  // destroys the guard, unlocking
  waiter.join();
  EXPECT_FALSE(waiter_got_lock);
}

TEST(Poisonable, CountsStayConsistentAcrossThreads) {
  Poisonable<int> counter(0);
  std::thread threads[4];
  for (auto& t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < 1000; ++i) **counter.lock() += 1;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(**counter.lock(), 4000);
}

TEST(Poisonable, TryLockNeverWaits) {
  Poisonable<int> value(7);
  {
    auto held = value.lock();
    ASSERT_TRUE(held.has_value());
    // Another thread finds it busy instead of waiting.
    std::optional<bool> got;
    std::thread other([&] {
      auto attempt = value.try_lock();
      got = attempt.has_value() && attempt->has_value();
    });
    other.join();
    EXPECT_EQ(got, false);
  }
  auto free = value.try_lock();
  ASSERT_TRUE(free && *free);
  EXPECT_EQ(***free, 7);
  (*free)->poison();
  *free = std::nullopt;
  EXPECT_FALSE(value.try_lock());
}

}  // namespace
}  // namespace orlix::base
