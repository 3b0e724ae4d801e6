/*
 * Checks the frame queue and the two waits built on it, with real threads and short limits. The
 * queue tests look at how a producer is held back and released; the wait tests put hand-made items
 * in a queue, change the watched word and compare the failure sentence. No worker process is
 * needed, since the waits see only the queue and the word.
 */
#include "core/services/reply_wait.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/services/frame_queue.hpp"

namespace orlix::services {
namespace {

using namespace std::chrono_literals;

FrameItem frame(std::string_view id) {
  Json value = Json::object();
  value["protocolVersion"] = 1;
  value["id"] = std::string(id);
  return FrameItem::of_frame(std::move(value));
}

TEST(FrameQueueTest, APutWaitsWhileEightWaitAndNeverDrops) {
  FrameQueue queue;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(queue.put(frame(std::to_string(i))));
  std::promise<void> ninth_in;
  std::thread producer([&] {
    EXPECT_TRUE(queue.put(frame("8")));
    ninth_in.set_value();
  });
  auto ninth = ninth_in.get_future();
  // The ninth put cannot finish before the first take below frees a place, so 50 ms without the
  // promise shows it blocked.
  EXPECT_EQ(ninth.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(queue.size(), 8u);
  for (int i = 0; i < 9; ++i) {
    auto taken = queue.take(10s);
    ASSERT_EQ(taken.status, FrameQueue::Take::item);
    EXPECT_EQ(taken.item->frame["id"], std::to_string(i));
  }
  producer.join();
}

TEST(FrameQueueTest, ClosingTheReceiverReleasesAWaitingPut) {
  FrameQueue queue;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(queue.put(frame("x")));
  // The put may already be waiting when the receiver closes or may start afterwards; both orders
  // must give false.
  std::thread producer([&] { EXPECT_FALSE(queue.put(frame("y"))); });
  queue.close_receiver();
  producer.join();
  EXPECT_FALSE(queue.put(frame("z")));
}

TEST(ReplyWaitTest, Outcomes) {
  std::atomic<std::uint64_t> word{7};
  {
    FrameQueue queue;
    queue.put(frame("a"));
    word = 8;
    EXPECT_EQ(wait_reply_cancellable(queue, 10s, word, 7).error().message, kStartupCancelled)
        << "a changed word wins over a waiting reply";
    // The refused wait looked at the word before taking anything, so "a" is still queued and this
    // second wait gets it.
    word = 7;
    EXPECT_EQ(wait_reply_cancellable(queue, 10s, word, 7).value()["id"], "a");
    EXPECT_EQ(wait_reply_cancellable(queue, 0ms, word, 7).error().message, kResponseTimedOut);
    EXPECT_EQ(wait_reply(queue, 0ms).error().message, kResponseTimedOut);
  }
  {
    FrameQueue queue;
    queue.put(FrameItem::failed(kFrameTooLong));
    queue.close_sender();
    EXPECT_EQ(wait_reply(queue, 10s).error().message, kFrameTooLong);
    // The reader has ended and its last item is taken.
    EXPECT_EQ(wait_reply_cancellable(queue, 10s, word, 7).error().message, kWorkerExited);
    EXPECT_EQ(wait_reply(queue, 10s).error().message, kResponseTimedOut);
  }
  {
    FrameQueue queue;
    queue.put(FrameItem::end());
    // Each wait takes one end item, and the sender stays open, so the second wait needs an item of
    // its own.
    queue.put(FrameItem::end());
    EXPECT_EQ(wait_reply(queue, 10s).error().message, kWorkerExited);
    EXPECT_EQ(wait_reply_cancellable(queue, 10s, word, 7).error().message, kWorkerExited);
  }
}

TEST(ReplyWaitTest, AChangedWordIsSeenWithinASlice) {
  FrameQueue queue;
  std::atomic<std::uint64_t> word{0};
  std::promise<void> waiting;
  std::thread canceller([&] {
    waiting.get_future().wait();
    word = 1;
  });
  const auto started = std::chrono::steady_clock::now();
  waiting.set_value();
  EXPECT_EQ(wait_reply_cancellable(queue, 60s, word, 0).error().message, kStartupCancelled);
  // Five seconds is far above the 50 ms slice, for slow machines, and far below the 60 s limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  canceller.join();
}

}  // namespace
}  // namespace orlix::services
