#pragma once
// MemoryGrantStore: a GrantStore in memory for the services tests, with a
// failure or a throw per operation and a count of each.
// Thread: any.
//
// Usage:
//   auto grants = std::make_shared<MemoryGrantStore>();
//   grants->fail_read = GrantError{.message = "whatever the store says", .keyring_silent = true};
//   grants->throw_on_read = true;   // leaves a lock poisoned

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/services/device_grant.hpp"

namespace orlix::services::testing {

class MemoryGrantStore final : public GrantStore {
 public:
  GrantResult<std::optional<std::string>> read() override {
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

  std::mutex mutex;
  std::optional<std::string> text;
  std::optional<GrantError> fail_read;
  std::optional<GrantError> fail_store;
  std::optional<GrantError> fail_remove;
  bool throw_on_read = false;
  int reads = 0;
  int stores = 0;
  int removes = 0;
};

}  // namespace orlix::services::testing
