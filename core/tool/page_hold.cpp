/*
 * Queues deliveries under one mutex until release, and lets go of the lock before calling out, so
 * that a hook or a delivery may call back into the hold.
 */
#include "core/tool/page_hold.hpp"

#include <utility>

namespace orlix::tool {

void ToolPageHold::deliver(Delivery delivery) {
  std::move_only_function<void()> hook;
  {
    std::unique_lock lock(mutex_);
    if (!released_) {
      // Queued before the hook runs, because a hook that calls release() must find this delivery
      // among those held.
      held_.push_back(std::move(delivery));
      if (asked_) return;
      asked_ = true;
      hook = std::move(first_asked_);
      lock.unlock();
      if (hook) hook();
      return;
    }
  }
  delivery();
}

void ToolPageHold::release() {
  std::vector<Delivery> held;
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    held.swap(held_);
  }
  for (Delivery& delivery : held) delivery();
}

void ToolPageHold::when_first_asked(std::move_only_function<void()> hook) {
  {
    std::lock_guard lock(mutex_);
    if (!asked_) {
      first_asked_ = std::move(hook);
      return;
    }
  }
  if (hook) hook();
}

bool ToolPageHold::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

}  // namespace orlix::tool
