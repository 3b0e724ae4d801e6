#pragma once
// A one-shot slot: one side delivers a value once, the other waits for it or
// registers a continuation. A slot whose producer goes away without delivering
// ends "empty", so a waiter never hangs on a job that was dropped or threw.
//
// Usage:
//   auto slot = std::make_shared<OneShot<int>>();
//   OneShotPromise<int> promise(slot);        // give this to the producer
//   promise.deliver(42);                      // or drop it: the slot ends empty
//   std::optional<int> v = slot->wait();      // nullopt when nothing came
//
// Any thread. Continuations run on the thread that completes the slot.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orlix::fw {

template <class T>
class OneShot {
 public:
  // Returns false when the slot was already complete (the value is dropped).
  bool complete(std::optional<T> value) {
    std::move_only_function<void(std::optional<T>)> then;
    {
      std::lock_guard lock(mutex_);
      if (done_) return false;
      done_ = true;
      if (continuation_) {
        then = std::move(continuation_);
      } else {
        value_ = std::move(value);
      }
    }
    cv_.notify_all();
    if (then) then(std::move(value));
    return true;
  }

  std::optional<T> wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return done_; });
    return take_locked();
  }

  // Returns nullopt on a timeout as well; check ready() to tell the two apart.
  std::optional<T> wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return done_; })) return std::nullopt;
    return take_locked();
  }

  bool ready() const {
    std::lock_guard lock(mutex_);
    return done_;
  }

  // Runs `fn` once with the outcome: at once when already complete, otherwise
  // on the completing thread. A value handed to a continuation is not kept.
  void then(std::move_only_function<void(std::optional<T>)> fn) {
    std::optional<T> now;
    {
      std::lock_guard lock(mutex_);
      if (!done_) {
        continuation_ = std::move(fn);
        return;
      }
      now = take_locked();
    }
    fn(std::move(now));
  }

 private:
  std::optional<T> take_locked() {
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::optional<T> value_;
  std::move_only_function<void(std::optional<T>)> continuation_;
};

// The producing side. Dropping it undelivered completes the slot empty.
template <class T>
class OneShotPromise {
 public:
  explicit OneShotPromise(std::shared_ptr<OneShot<T>> slot) : slot_(std::move(slot)) {}
  OneShotPromise(OneShotPromise&&) noexcept = default;
  OneShotPromise& operator=(OneShotPromise&& other) noexcept {
    if (this != &other) {
      abandon();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  OneShotPromise(const OneShotPromise&) = delete;
  OneShotPromise& operator=(const OneShotPromise&) = delete;
  ~OneShotPromise() { abandon(); }

  void deliver(T value) {
    if (auto slot = std::exchange(slot_, nullptr)) slot->complete(std::move(value));
  }
  void abandon() {
    if (auto slot = std::exchange(slot_, nullptr)) slot->complete(std::nullopt);
  }

 private:
  std::shared_ptr<OneShot<T>> slot_;
};

}  // namespace orlix::fw
