#pragma once
// The UI loop's task queue, shared by every backend so that the test
// double's loop and the real one cannot drift apart.
//
// What it guarantees:
//  - post() takes tasks in order until quit() or close(); after that it
//    answers false and the task is destroyed unrun.
//  - quit() is taken once: the first exit code stands. After it take() and
//    wait_take() hand out nothing more, even with tasks still queued.
//  - close() drops whatever is queued, unrun; the tasks are destroyed with no
//    lock held, so a dropped task's promise may wake a waiter that posts again
//    (and is refused).
//  - `wake` (when given) is called after every accepted post() and after the
//    first quit(), with no lock held, from the posting or quitting thread: a
//    backend whose loop cannot block on wait_take() schedules its turn there.
//
// Usage (a loop of its own):
//   UiTaskQueue queue;
//   while (auto task = queue.wait_take()) (*task)();
//   queue.close();
// Usage (a loop driven by someone else's main loop):
//   UiTaskQueue queue([this] { schedule_turn(); });
//   for (int n = 0; n < 64; ++n) { auto task = queue.take(); if (!task) break; (*task)(); }
//
// Thread: post(), quit(), quitting() and exit_code() from any thread; the
// loop's side (take, wait_take, close) from the UI thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace orlix::fw {

class UiTaskQueue {
 public:
  using Task = std::move_only_function<void()>;

  explicit UiTaskQueue(std::move_only_function<void()> wake = nullptr);
  ~UiTaskQueue();
  UiTaskQueue(const UiTaskQueue&) = delete;
  UiTaskQueue& operator=(const UiTaskQueue&) = delete;

  // False (and the task destroyed unrun) once quit() or close() was called.
  bool post(Task task);
  // True for the call that set the exit code; later calls change nothing.
  bool quit(int exit_code);
  bool quitting() const;
  int exit_code() const;

  // The next task; nothing when the queue is empty or quitting.
  std::optional<Task> take();
  // Blocks until there is a task (returned) or the queue is quitting (nothing).
  std::optional<Task> wait_take();
  // Whether the loop must take another turn: tasks are waiting or quit() was asked.
  bool has_work() const;
  // Refuses further tasks and destroys the queued ones unrun.
  void close();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  std::move_only_function<void()> wake_;
  bool accepting_ = true;
  bool quitting_ = false;
  int exit_code_ = 0;
};

}  // namespace orlix::fw
