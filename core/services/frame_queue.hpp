#pragma once
// FrameQueue: the bounded queue between a worker's reader thread (the one
// producer) and the holder of the worker (the one consumer).
//   - put waits while 8 items wait unread, so a worker that writes more than
//     is read is held up on its own pipe, never dropped; it fails at once
//     once the consumer has closed its end (close_receiver), waking a put
//     that waits.
//   - After the producer's last item it closes its end (close_sender); a
//     take that finds the queue empty and closed says so at once.
//   - take waits no longer than its limit.
// Thread: put/close_sender from the producer, take/close_receiver from the
// consumer; both sides may run at the same time.
//
// Usage:
//   FrameQueue queue;
//   if (!queue.put(std::move(item))) return;        // the consumer is gone
//   auto taken = queue.take(std::chrono::milliseconds(50));
//   if (taken.status == FrameQueue::Take::item) use(*taken.item);

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "core/services/control_frame.hpp"

namespace orlix::services {

class FrameQueue {
 public:
  static constexpr std::size_t kCapacity = 8;

  enum class Take { item, timed_out, closed };
  struct Taken {
    Take status = Take::timed_out;
    std::optional<FrameItem> item;
  };

  bool put(FrameItem item);
  void close_sender();

  Taken take(std::chrono::milliseconds limit);
  void close_receiver();

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<FrameItem> items_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

}  // namespace orlix::services
