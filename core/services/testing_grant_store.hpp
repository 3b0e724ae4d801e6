#pragma once
// MemoryGrantStore: a GrantStore in memory for the services tests, with a
// failure or a throw per operation, a count of each, and a read that can be
// held so a request stays in its keyring turn while the test acts.
// Thread: any.
//
// Usage:
//   auto grants = std::make_shared<MemoryGrantStore>();
//   grants->fail_read = GrantError{.message = "whatever the store says", .keyring_silent = true};
//   grants->throw_on_read = true;   // leaves a lock poisoned
//   grants->hold_next_read();        // the next read waits...
//   ASSERT_TRUE(grants->wait_read_held(60s));
//   grants->let_go_read();           // ...until here

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/services/device_grant.hpp"

namespace orlix::services::testing {

class MemoryGrantStore final : public GrantStore {
 public:
  GrantResult<std::optional<std::string>> read() override {
    wait_if_held();
    std::lock_guard lock(mutex);
    ++reads;
    if (throw_on_read) throw std::runtime_error("grant store failed");
    if (fail_read) return std::unexpected(*fail_read);
    return text;
  }
  GrantResult<void> store(const std::string& value) override {
    std::lock_guard lock(mutex);
    ++stores;
    if (fail_store) return std::unexpected(*fail_store);
    text = value;
    return {};
  }
  GrantResult<void> remove() override {
    std::lock_guard lock(mutex);
    ++removes;
    if (fail_remove) return std::unexpected(*fail_remove);
    text.reset();
    return {};
  }

  std::optional<std::string> stored() {
    std::lock_guard lock(mutex);
    return text;
  }

  void hold_next_read() {
    std::lock_guard lock(hold_mutex_);
    hold_ = Hold::armed;
  }
  // Whether a read is being held, once it is or after `limit`.
  bool wait_read_held(std::chrono::milliseconds limit) {
    std::unique_lock lock(hold_mutex_);
    return hold_cv_.wait_for(lock, limit, [&] { return hold_ == Hold::holding; });
  }
  void let_go_read() {
    std::lock_guard lock(hold_mutex_);
    hold_ = Hold::let_go;
    hold_cv_.notify_all();
  }

  std::mutex mutex;
  std::optional<std::string> text;
  std::optional<GrantError> fail_read;
  std::optional<GrantError> fail_store;
  std::optional<GrantError> fail_remove;
  bool throw_on_read = false;
  int reads = 0;
  int stores = 0;
  int removes = 0;

 private:
  enum class Hold { none, armed, holding, let_go };

  // A held read waits at most a minute: a test that never lets it go fails
  // instead of hanging.
  void wait_if_held() {
    std::unique_lock lock(hold_mutex_);
    if (hold_ != Hold::armed) return;
    hold_ = Hold::holding;
    hold_cv_.notify_all();
    hold_cv_.wait_for(lock, std::chrono::minutes(1), [&] { return hold_ == Hold::let_go; });
  }

  std::mutex hold_mutex_;
  std::condition_variable hold_cv_;
  Hold hold_ = Hold::none;
};

}  // namespace orlix::services::testing
