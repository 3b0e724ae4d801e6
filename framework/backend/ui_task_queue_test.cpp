/*
 * Exercises the queue's promises on order, quitting, closing and waking. Most tests play both
 * poster and loop on one thread, which makes the order of events exact; the last one posts and
 * quits from other threads to reach the blocking wait. What became of a task is seen through
 * objects captured in it, whose destructors record the outcome.
 */
#include "framework/backend/ui_task_queue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orlix::fw {
namespace {

// Notes, when destroyed, whether the task it sits in ever ran.
struct RunProbe {
  std::shared_ptr<std::vector<std::string>> log;
  std::string name;
  bool ran = false;
  RunProbe(std::shared_ptr<std::vector<std::string>> l, std::string n) : log(std::move(l)), name(std::move(n)) {}
  // The source must end up with a null log, or every move of the task on its way through the queue
  // would add a line of its own.
  RunProbe(RunProbe&& o) noexcept : log(std::move(o.log)), name(std::move(o.name)), ran(o.ran) { o.log.reset(); }
  ~RunProbe() {
    if (log) log->push_back(name + (ran ? " ran" : " dropped"));
  }
};

UiTaskQueue::Task probe_task(const std::shared_ptr<std::vector<std::string>>& log, std::string name) {
  // The lambda is mutable because running it sets the flag in its own captured probe.
  return [probe = RunProbe(log, std::move(name))]() mutable { probe.ran = true; };
}

void run_all(UiTaskQueue& queue) {
  // Each task is destroyed before the next is taken, so its line is logged in running order.
  while (auto task = queue.take()) {
    (*task)();
  }
}

TEST(UiTaskQueue, RunsTasksInOrderUntilQuitThenDropsTheRestUnrun) {
  auto log = std::make_shared<std::vector<std::string>>();
  UiTaskQueue queue;
  EXPECT_FALSE(queue.has_work());
  ASSERT_TRUE(queue.post(probe_task(log, "a")));
  ASSERT_TRUE(queue.post(probe_task(log, "b")));
  EXPECT_TRUE(queue.has_work());
  run_all(queue);
  EXPECT_EQ(*log, (std::vector<std::string>{"a ran", "b ran"}));

  ASSERT_TRUE(queue.post(probe_task(log, "c")));
  EXPECT_TRUE(queue.quit(0));
  // Quitting: nothing more is handed out, queued or not, and nothing more is taken.
  EXPECT_TRUE(queue.has_work());
  EXPECT_FALSE(queue.take().has_value());
  EXPECT_FALSE(queue.wait_take().has_value());
  // The refused task is gone by the next statement, while "c" sits in the queue until close();
  // hence "d dropped" comes before "c dropped".
  EXPECT_FALSE(queue.post(probe_task(log, "d")));
  EXPECT_EQ(log->back(), "d dropped");
  queue.close();
  EXPECT_EQ(*log, (std::vector<std::string>{"a ran", "b ran", "d dropped", "c dropped"}));
}

TEST(UiTaskQueue, TheFirstExitCodeStands) {
  UiTaskQueue queue;
  EXPECT_EQ(queue.exit_code(), 0);
  EXPECT_FALSE(queue.quitting());
  EXPECT_TRUE(queue.quit(3));
  EXPECT_FALSE(queue.quit(5));
  EXPECT_TRUE(queue.quitting());
  EXPECT_EQ(queue.exit_code(), 3);
}

TEST(UiTaskQueue, ClosingDropsQueuedTasksUnlockedAndRefusesMore) {
  UiTaskQueue queue;
  // Starts as true, so the later false proves that the destructor ran and its post was refused.
  bool reposted = true;
  // A dropped task whose destruction posts again (a waiter told the loop is
  // gone, trying once more) must be refused, not deadlock.
  struct PostsOnDrop {
    UiTaskQueue* queue;
    bool* reposted;
    PostsOnDrop(UiTaskQueue* q, bool* r) : queue(q), reposted(r) {}
    // Nulling the source leaves one live guard, so moving the task into the queue posts nothing.
    PostsOnDrop(PostsOnDrop&& o) noexcept : queue(std::exchange(o.queue, nullptr)), reposted(o.reposted) {}
    ~PostsOnDrop() {
      if (queue != nullptr) *reposted = queue->post([] {});
    }
  };
  ASSERT_TRUE(queue.post([guard = PostsOnDrop(&queue, &reposted)] {}));
  queue.close();
  EXPECT_FALSE(reposted);
  EXPECT_FALSE(queue.post([] {}));
  EXPECT_FALSE(queue.take().has_value());
  EXPECT_FALSE(queue.has_work());
}

TEST(UiTaskQueue, WakesOnlyForAcceptedTasksAndTheFirstQuit) {
  int wakes = 0;
  UiTaskQueue queue([&] { ++wakes; });
  ASSERT_TRUE(queue.post([] {}));
  ASSERT_TRUE(queue.post([] {}));
  // Posting alone wakes, since no task has been taken yet.
  EXPECT_EQ(wakes, 2);
  ASSERT_TRUE(queue.quit(1));
  EXPECT_EQ(wakes, 3);
  EXPECT_FALSE(queue.quit(2));
  EXPECT_FALSE(queue.post([] {}));
  EXPECT_EQ(wakes, 3);
}

TEST(UiTaskQueue, AWaitingLoopWakesForTasksAndForQuitFromOtherThreads) {
  UiTaskQueue queue;
  std::vector<int> seen;
  std::thread poster([&] {
    // One thread posts all three, so their order is fixed. The tasks run on the test's thread, so
    // `seen` needs no lock.
    for (int i = 0; i < 3; ++i) queue.post([&seen, i] { seen.push_back(i); });
  });
  for (int i = 0; i < 3; ++i) {
    auto task = queue.wait_take();
    ASSERT_TRUE(task.has_value());
    (*task)();
  }
  poster.join();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));

  std::thread quitter([&] { queue.quit(7); });
  // The queue is empty, so this either blocks until the quit or finds it already made; both give
  // nothing.
  EXPECT_FALSE(queue.wait_take().has_value());
  quitter.join();
  EXPECT_EQ(queue.exit_code(), 7);
}

}  // namespace
}  // namespace orlix::fw
