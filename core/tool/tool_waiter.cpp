/*
 * Waits for several viewers at once and shows their stop messages one at a time. Each waiter
 * thread blocks on its own viewer and puts the result into a shared ResultChannel; the calling
 * thread takes results out until the senders are gone and the queue is empty. With no children the
 * channel starts without senders, so the call returns at once.
 */
#include "core/tool/tool_waiter.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/thread_scheduling.hpp"

namespace orlix::tool {
namespace {

using WaitResult = platform::OsResult<platform::ExitStatus>;

// Many senders, one receiver; receive() gives nothing once every sender is
// gone and nothing is left to read.
class ResultChannel {
 public:
  explicit ResultChannel(std::size_t senders) : senders_(senders) {}

  void send_and_leave(WaitResult result) {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
    // Counted down under the same lock as the push, so the receiver cannot see the last sender
    // gone while its result is missing.
    --senders_;
    changed_.notify_one();
  }

  std::optional<WaitResult> receive() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !results_.empty() || senders_ == 0; });
    // Empty here means that no sender is left; results still queued are handed out first.
    if (results_.empty()) return std::nullopt;
    WaitResult result = std::move(results_.front());
    results_.pop_front();
    return result;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<WaitResult> results_;
  std::size_t senders_;
};

void wait_one_tool_viewer(ToolChild child, const ToolProfileRoot& root, ResultChannel& channel) {
  platform::set_current_thread_name("tool-waiter");
  WaitResult result = wait_tool_viewer(child, root);
  channel.send_and_leave(std::move(result));
}

}  // namespace

void wait_for_tool_viewers(std::vector<ToolChild> children, const ToolLauncher& launcher) {
  ResultChannel channel(children.size());
  // Declared after the channel, so the threads are joined before the channel they refer to is
  // destroyed.
  std::vector<std::jthread> waiters;
  waiters.reserve(children.size());
  for (ToolChild& child : children) {
    try {
      waiters.emplace_back([child = std::move(child), &root = launcher.root, &channel]() mutable {
        wait_one_tool_viewer(std::move(child), root, channel);
      });
    } catch (const std::system_error&) {
      launcher_thread_failed("tool-waiter");
    }
  }
  while (std::optional<WaitResult> result = channel.receive()) {
    if (!*result) continue;
    if (auto message = tool_stop_message(**result)) launcher.show(*message);
  }
}

}  // namespace orlix::tool
