/*
 * Passes posted checks to one worker thread through a deque guarded by a mutex. The queue must
 * already be owned by a shared_ptr at the first post, because starting the thread calls
 * shared_from_this.
 */
#include "core/tool/check_queue.hpp"

#include <utility>

#include "core/tool/tool_thread.hpp"

namespace orlix::tool {

ToolCheckQueue::ToolCheckQueue() : ToolCheckQueue(start_tool_thread) {}

ToolCheckQueue::ToolCheckQueue(ThreadStarter start_thread) : start_thread_(std::move(start_thread)) {}

bool ToolCheckQueue::post(std::move_only_function<void()> check) {
  std::unique_lock lock(mutex_);
  if (failed_) return false;
  checks_.push_back(std::move(check));
  if (!started_) {
    started_ = true;
    // The thread holds the queue: it runs until the process ends.
    if (!start_thread_("tool-checks", [self = shared_from_this()] { self->run(); })) {
      // Stays set, so later posts are refused without another start.
      failed_ = true;
      checks_.clear();
      return false;
    }
  }
  wake_.notify_one();
  return true;
}

void ToolCheckQueue::run() {
  for (;;) {
    std::move_only_function<void()> check;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !checks_.empty(); });
      check = std::move(checks_.front());
      checks_.pop_front();
    }
    // Runs with the mutex released, so a check can post another.
    check();
  }
}

}  // namespace orlix::tool
