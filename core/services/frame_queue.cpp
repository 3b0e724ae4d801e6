/*
 * Passes items from one thread to another through a deque guarded by one mutex and one condition
 * variable, with a closing flag for each side.
 */
#include "core/services/frame_queue.hpp"

namespace orlix::services {

bool FrameQueue::put(FrameItem item) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return receiver_closed_ || items_.size() < kCapacity; });
  if (receiver_closed_) return false;
  items_.push_back(std::move(item));
  changed_.notify_all();
  return true;
}

void FrameQueue::close_sender() {
  std::lock_guard lock(mutex_);
  sender_closed_ = true;
  changed_.notify_all();
}

FrameQueue::Taken FrameQueue::take(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const bool ready = changed_.wait_for(lock, limit, [&] { return !items_.empty() || sender_closed_; });
  if (!ready) return {Take::timed_out, std::nullopt};
  // Items left when the sender closed are handed out first; closed is reported once they are gone.
  if (items_.empty()) return {Take::closed, std::nullopt};
  Taken out{Take::item, std::move(items_.front())};
  items_.pop_front();
  changed_.notify_all();
  return out;
}

void FrameQueue::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_closed_ = true;
  // Unread items are dropped, and the flag makes a waiting put return false.
  items_.clear();
  changed_.notify_all();
}

std::size_t FrameQueue::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace orlix::services
