/*
 * Starts real child processes, kills them and checks when the watch's callback runs, including a
 * watch stopped early, one destroyed inside its callback and one refused at start. The callbacks
 * run on the watch's thread, so results come back through promises and atomics. Each child is
 * started first, because its identity can only be read while it lives.
 */
#include "platform/process_end_watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>

#include "platform/process.hpp"

namespace orlix::platform {
namespace {

ChildProcess start_sleeper() {
  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_SLEEP});
  EXPECT_TRUE(child) << child.error().message;
  return std::move(*child);
}

ProcessIdentity identity_of(const ChildProcess& child) {
  auto held = ProcessHandle::open(child.id());
  EXPECT_TRUE(held);
  return held->identity();
}

TEST(ProcessEndWatch, ToldOnceWhenTheProcessEndsAndNeverAfterItWasDestroyed) {
  ChildProcess child = start_sleeper();
  std::promise<void> ended;
  std::atomic<int> calls{0};
  auto watch = ProcessEndWatch::start(identity_of(child), "test-watch", [&] {
    calls.fetch_add(1);
    ended.set_value();
  });
  ASSERT_TRUE(watch) << watch.error().message;
  ASSERT_TRUE(child.kill());
  ended.get_future().wait();
  // Destroying the watch joins its thread, so the count read next is final.
  watch->reset();
  EXPECT_EQ(calls.load(), 1);

  // Stopped first: the end that follows reaches nobody.
  ChildProcess second = start_sleeper();
  std::atomic<bool> told{false};
  auto stopped = ProcessEndWatch::start(identity_of(second), "test-watch", [&] { told = true; });
  ASSERT_TRUE(stopped);
  stopped->reset();
  ASSERT_TRUE(second.kill());
  ASSERT_TRUE(second.wait());
  EXPECT_FALSE(told.load());
}

// The last owner may let go of the watch in its own report of the end
// (the bridge does, when it is being torn down meanwhile).
TEST(ProcessEndWatch, AWatchDestroyedFromItsOwnReportEndsCleanly) {
  ChildProcess child = start_sleeper();
  std::promise<void> done;
  std::unique_ptr<ProcessEndWatch> held;
  auto watch = ProcessEndWatch::start(identity_of(child), "test-watch", [&] {
    // This runs the destructor on the watch's own thread, which detaches there because a thread
    // cannot join itself.
    held.reset();
    done.set_value();
  });
  ASSERT_TRUE(watch) << watch.error().message;
  // Ownership moves before the kill, so the callback cannot run until `held` is the only owner.
  held = std::move(*watch);
  ASSERT_TRUE(child.kill());
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // The promise was set after the reset, so waiting on it makes this read of `held` ordered after
  // the change.
  EXPECT_EQ(held, nullptr);
  (void)child.wait();
}

TEST(ProcessEndWatch, AProcessThatIsNotTheOneNamedIsNotWatched) {
  ChildProcess child = start_sleeper();
  ProcessIdentity other = identity_of(child);
  // With a real start time of 500 this asks for 501: the pid opens, the identities differ and
  // start() answers ESRCH.
  other.start_time += 1;  // the pid, reused by a later process
  auto reused = ProcessEndWatch::start(other, "test-watch", [] {});
  ASSERT_FALSE(reused);
  EXPECT_EQ(reused.error().code, ESRCH);

  // Taken before the kill, since an ended process can no longer be opened to read its identity.
  const ProcessIdentity gone = identity_of(child);
  ASSERT_TRUE(child.kill());
  ASSERT_TRUE(child.wait());
  auto ended = ProcessEndWatch::start(gone, "test-watch", [] {});
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().code, ESRCH);
}

}  // namespace
}  // namespace orlix::platform
