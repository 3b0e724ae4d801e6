#include "framework/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

namespace orlix::fw {
namespace {

int round_marker() { return 7; }

TEST(RuntimeTest, BlockingJobDeliversItsValue) {
  Runtime rt({.task_threads = 2, .blocking_threads = 4});
  auto v = rt.spawn_blocking([] { return std::string("done"); }).get();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, "done");
}

TEST(RuntimeTest, ThrowingJobReportsNoResult) {
  Runtime rt({.task_threads = 1, .blocking_threads = 2});
  auto f = rt.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_FALSE(f.get().has_value());
  // The pool survives a failed job.
  EXPECT_EQ(rt.spawn_blocking([] { return 7; }).get(), 7);
}

TEST(RuntimeTest, JobDroppedAtShutdownReportsNoResult) {
  Runtime rt({.task_threads = 1, .blocking_threads = 1});
  std::latch started(1);
  std::latch release(1);
  auto busy = rt.spawn_blocking([&] {
    started.count_down();
    release.wait();
    return 1;
  });
  started.wait();
  // The only blocking thread is busy: this one stays queued until shutdown.
  auto queued = rt.spawn_blocking([] { return 2; });
  std::thread stopper([&] { rt.shutdown(); });
  // shutdown() takes the queue before it joins the busy thread.
  auto dropped = queued.get();
  release.count_down();
  stopper.join();
  EXPECT_FALSE(dropped.has_value());
  EXPECT_EQ(busy.get(), 1);
}

TEST(RuntimeTest, ContinuationRunsOnTaskPoolWithOutcome) {
  Runtime rt({.task_threads = 1, .blocking_threads = 2});
  auto slot = std::make_shared<OneShot<int>>();
  OneShotPromise<int> promise(slot);
  rt.spawn_blocking([]() -> int { throw 1; })
      .then(rt, [p = std::move(promise)](std::optional<int> v) mutable { p.deliver(v ? 1 : -1); });
  EXPECT_EQ(slot->wait(), -1);
}

TEST(RuntimeTest, VoidJobsCompleteWithMonostate) {
  Runtime rt({.task_threads = 1, .blocking_threads = 1});
  std::atomic<int> ran = 0;
  auto f = rt.spawn_blocking([&] { ++ran; });
  EXPECT_TRUE(f.get().has_value());
  EXPECT_EQ(ran.load(), 1);
}

TEST(RuntimeTest, BlockingPoolGrowsSoJobsDoNotWaitOnEachOther) {
  Runtime rt({.task_threads = 1, .blocking_threads = 4});
  // Three jobs that each wait for all three to have started: with one thread
  // this would deadlock.
  std::latch all(3);
  std::vector<BlockingFuture<int>> jobs;
  for (int i = 0; i < 3; ++i)
    jobs.push_back(rt.spawn_blocking([&all, i] {
      all.arrive_and_wait();
      return i;
    }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(jobs[i].get(), i);
}

TEST(TaskPoolTest, IdleElasticThreadsRetireAndTheirPlaceIsTakenAgain) {
  // Counts retirements; the pool signals each one as it happens.
  std::atomic<int> retired = 0;
  std::atomic<std::size_t> left_after_last = 99;
  TaskPool pool({.name = "t",
                 .min_threads = 0,
                 .max_threads = 3,
                 .idle_timeout = std::chrono::milliseconds(1),
                 .on_thread_retired = [&](std::size_t left) {
                   left_after_last = left;
                   retired.fetch_add(1);
                   retired.notify_all();
                 }});
  for (int round = 0; round < 3; ++round) {
    auto slot = std::make_shared<OneShot<int>>();
    pool.post([p = OneShotPromise<int>(slot)]() mutable { p.deliver(round_marker()); });
    EXPECT_EQ(slot->wait(), 7);
    // The one thread this round started goes once it has been idle.
    retired.wait(round);
    EXPECT_EQ(retired.load(), round + 1);
    EXPECT_EQ(left_after_last.load(), 0u);
    EXPECT_EQ(pool.thread_count(), 0u);
  }
}

TEST(OneShotTest, SecondCompletionIsIgnored) {
  OneShot<int> slot;
  EXPECT_TRUE(slot.complete(1));
  EXPECT_FALSE(slot.complete(2));
  EXPECT_EQ(slot.wait(), 1);
}

}  // namespace
}  // namespace orlix::fw
