/*
 * Passes tasks from any thread to one loop through a deque guarded by a mutex. Accepted posts and
 * the first quit change the state under the lock, then release it before waking the loop through
 * changed_ and wake_.
 */
#include "framework/backend/ui_task_queue.hpp"

#include <utility>

namespace orlix::fw {

UiTaskQueue::UiTaskQueue(std::move_only_function<void()> wake) : wake_(std::move(wake)) {}

UiTaskQueue::~UiTaskQueue() { close(); }

bool UiTaskQueue::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    // A refused task is a parameter and outlives the lock_guard, so its destructor may call the
    // queue again.
    if (!accepting_) return false;
    tasks_.push_back(std::move(task));
  }
  changed_.notify_all();
  if (wake_) wake_();
  return true;
}

bool UiTaskQueue::quit(int exit_code) {
  {
    std::lock_guard lock(mutex_);
    if (quitting_) return false;
    quitting_ = true;
    // Queued tasks stay in the deque until close() destroys them.
    accepting_ = false;
    exit_code_ = exit_code;
  }
  changed_.notify_all();
  if (wake_) wake_();
  return true;
}

bool UiTaskQueue::quitting() const {
  std::lock_guard lock(mutex_);
  return quitting_;
}

int UiTaskQueue::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::optional<UiTaskQueue::Task> UiTaskQueue::take() {
  std::lock_guard lock(mutex_);
  if (quitting_ || tasks_.empty()) return std::nullopt;
  Task task = std::move(tasks_.front());
  tasks_.pop_front();
  return task;
}

std::optional<UiTaskQueue::Task> UiTaskQueue::wait_take() {
  std::unique_lock lock(mutex_);
  // The condition is checked before sleeping and after each wakeup, so an earlier post is not
  // missed and a spurious wakeup returns nothing.
  changed_.wait(lock, [&] { return quitting_ || !tasks_.empty(); });
  if (quitting_) return std::nullopt;
  Task task = std::move(tasks_.front());
  tasks_.pop_front();
  return task;
}

bool UiTaskQueue::has_work() const {
  std::lock_guard lock(mutex_);
  return quitting_ || !tasks_.empty();
}

void UiTaskQueue::close() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    dropped.swap(tasks_);
  }
  // Destroyed here, unlocked: their promises tell waiters the loop is gone.
  dropped.clear();
}

}  // namespace orlix::fw
