#pragma once
// A channel of capacity one between two threads of the viewer, each of
// whose ends carries exactly one message in the viewer's life: a thread's
// "ready" report, the heartbeat's "start".
//
// Guarantees:
//   - send() fails when the receiver is gone or a message is already
//     waiting; a sender dropped unsent wakes the receiver at once.
//   - receive_within() waits through the given AwakeClock, so tests decide
//     how long a wait lasts without waiting.
// Thread: the sender on one thread, the receiver on another.
//
// Usage:
//   auto [ready_tx, ready_rx] = make_tool_channel<ThreadPin>();
//   std::thread([tx = std::move(ready_tx)]() mutable { tx.send(pin()); }).detach();
//   std::optional<ThreadPin> pin = ready_rx.receive_within(clock, 5'000);

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/tool/awake_clock.hpp"

namespace orlix::tool {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> message;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class ToolSender {
 public:
  explicit ToolSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  ToolSender(ToolSender&&) noexcept = default;
  ToolSender& operator=(ToolSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ToolSender() { drop(); }

  bool send(T message) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive || state_->message) return false;
      state_->message = std::move(message);
    }
    state_->changed.notify_all();
    return true;
  }

 private:
  void drop() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
    }
    state_->changed.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class ToolReceiver {
 public:
  explicit ToolReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  ToolReceiver(ToolReceiver&&) noexcept = default;
  ToolReceiver& operator=(ToolReceiver&&) noexcept = default;
  ~ToolReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
  }

  // The message, or nothing when none came within ms or the sender went.
  std::optional<T> receive_within(AwakeClock& clock, std::uint64_t ms) {
    std::unique_lock lock(state_->mutex);
    clock.wait_for(lock, state_->changed, ms, [this] { return state_->message || !state_->sender_alive; });
    return std::exchange(state_->message, std::nullopt);
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<ToolSender<T>, ToolReceiver<T>> make_tool_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {ToolSender<T>(state), ToolReceiver<T>(state)};
}

}  // namespace orlix::tool
