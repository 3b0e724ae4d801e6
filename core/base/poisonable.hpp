#pragma once
// A mutex bundled with the data it guards, Rust-style: a task that unwinds
// while holding the lock leaves it poisoned, and every later lock() fails
// with "lock poisoned" instead of handing out half-changed data. Owners map
// that error onto their own "unavailable" answer.
//
// Guarantees: the guard poisons only when it is released during unwinding
// that began after it was taken (std::uncaught_exceptions() grew), so a
// guard taken inside a destructor that runs during unrelated unwinding does
// not poison. Guard::poison() marks the lock by hand for failures that are
// not exceptions. Poison is permanent.
// Threads: lock(), try_lock() and poisoned() from any thread; a Guard belongs to the
// thread that took it. Locking twice from one thread deadlocks.
//
// Usage:
//   Poisonable<Settings> settings;
//   auto guard = settings.lock();
//   if (!guard) return fail("Local files are unavailable. Restart Orlix Desktop.");
//   (*guard)->base_url = url;

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "core/base/error.hpp"

namespace orlix::base {

template <class T>
class Poisonable {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          uncaught_(other.uncaught_) {}

    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        lock_ = std::move(other.lock_);
        uncaught_ = other.uncaught_;
      }
      return *this;
    }

    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    ~Guard() { release(); }

    T& operator*() const {
      ORLIX_ASSERT(owner_ != nullptr);
      return owner_->value_;
    }
    T* operator->() const {
      ORLIX_ASSERT(owner_ != nullptr);
      return &owner_->value_;
    }

    // For a task that gives up half-way without throwing: the data may be
    // inconsistent, so nobody may read it again.
    void poison() {
      ORLIX_ASSERT(owner_ != nullptr);
      owner_->poisoned_.store(true, std::memory_order_release);
    }

   private:
    friend class Poisonable;

    Guard(Poisonable* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), uncaught_(std::uncaught_exceptions()) {}

    void release() noexcept {
      if (owner_ == nullptr) return;
      // Poison before unlocking so the next holder cannot slip in between.
      if (std::uncaught_exceptions() > uncaught_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
      owner_ = nullptr;
      lock_.unlock();
    }

    Poisonable* owner_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_;
  };

  Poisonable() = default;
  explicit Poisonable(T value) : value_(std::move(value)) {}
  template <class... Args>
  explicit Poisonable(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

  Poisonable(const Poisonable&) = delete;
  Poisonable& operator=(const Poisonable&) = delete;

  Result<Guard> lock() {
    if (poisoned()) return fail("lock poisoned");
    std::unique_lock<std::mutex> held(mutex_);
    // Checked again: the holder we waited for may have poisoned it.
    if (poisoned()) return fail("lock poisoned");
    return Guard(this, std::move(held));
  }

  // Like lock(), without waiting: nothing while another holder has it.
  Result<std::optional<Guard>> try_lock() {
    if (poisoned()) return fail("lock poisoned");
    std::unique_lock<std::mutex> held(mutex_, std::try_to_lock);
    if (!held.owns_lock()) return std::optional<Guard>();
    if (poisoned()) return fail("lock poisoned");
    return std::optional<Guard>(Guard(this, std::move(held)));
  }

  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace orlix::base
