/*
 * Waits for a worker's next queue item and turns it into a reply or an error. One wait blocks for
 * the full limit; the other splits it into slices so that it can watch a cancel word in between.
 * Both end in the same translation of the item, which moves its content out.
 */
#include "core/services/reply_wait.hpp"

#include <algorithm>

namespace orlix::services {
namespace {

using base::fail;

base::Result<Json> item_outcome(FrameItem& item) {
  switch (item.kind) {
    case FrameItem::Kind::frame: return std::move(item.frame);
    case FrameItem::Kind::end_of_output: return fail(kWorkerExited);
    case FrameItem::Kind::failure: return base::fail(std::move(item.failure));
  }
  return fail(kWorkerExited);
}

}  // namespace

base::Result<Json> wait_reply_cancellable(FrameQueue& queue, std::chrono::milliseconds limit,
                                          const std::atomic<std::uint64_t>& word, std::uint64_t expected) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    // Checked before the queue on each round, so a changed word wins over a reply already waiting.
    if (word.load(std::memory_order_acquire) != expected) return fail(kStartupCancelled);
    // Rounded up, so 0.4 ms left still waits 1 ms and does not count as timed out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return fail(kResponseTimedOut);
    FrameQueue::Taken taken = queue.take(std::min(left, kWaitSlice));
    switch (taken.status) {
      case FrameQueue::Take::timed_out: continue;
      case FrameQueue::Take::closed: return fail(kWorkerExited);
      case FrameQueue::Take::item: return item_outcome(*taken.item);
    }
  }
}

base::Result<Json> wait_reply(FrameQueue& queue, std::chrono::milliseconds limit) {
  FrameQueue::Taken taken = queue.take(limit);
  if (taken.status != FrameQueue::Take::item) return fail(kResponseTimedOut);
  return item_outcome(*taken.item);
}

}  // namespace orlix::services
