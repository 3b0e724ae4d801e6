#include "core/tool/check_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace orlix::tool {
namespace {

using namespace std::chrono_literals;

// The checks run one after another, in the order posted, on one thread
// that is not the poster's; the poster never waits for them.
TEST(ToolCheckQueue, RunsChecksInOrderOnOneThreadOfItsOwnWithoutHoldingThePoster) {
  auto queue = std::make_shared<ToolCheckQueue>();
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::vector<int> order;  // written by the queue's thread only, read after `last`
  std::vector<std::thread::id> ran_on;
  std::promise<void> last;

  const auto posted_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(queue->post([&, open] {
    open.wait_for(10s);  // a check that waits for its next look
    order.push_back(1);
    ran_on.push_back(std::this_thread::get_id());
  }));
  for (int n = 2; n <= 3; ++n) {
    ASSERT_TRUE(queue->post([&, n] {
      order.push_back(n);
      ran_on.push_back(std::this_thread::get_id());
      if (n == 3) last.set_value();
    }));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - posted_at, 1s) << "posting waited for a check";
  gate.set_value();
  ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(ran_on.size(), 3u);
  EXPECT_NE(ran_on[0], std::this_thread::get_id());
  EXPECT_EQ(ran_on[1], ran_on[0]);
  EXPECT_EQ(ran_on[2], ran_on[0]);
}

// No thread: the check is refused, never run on the poster's thread, and
// so is every later one.
TEST(ToolCheckQueue, WithoutAThreadEveryCheckIsRefused) {
  int starts = 0;
  auto queue = std::make_shared<ToolCheckQueue>([&starts](std::string, std::move_only_function<void()>) {
    ++starts;
    return false;
  });
  bool ran = false;
  EXPECT_FALSE(queue->post([&ran] { ran = true; }));
  EXPECT_FALSE(queue->post([&ran] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(starts, 1);
}

}  // namespace
}  // namespace orlix::tool
