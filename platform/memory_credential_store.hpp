#pragma once
// MemoryCredentialStore: a CredentialStore in memory for tests, with the
// system store's checks (check_secret) and fault injection.
//   - fail(op, error): every later call of that operation fails with the
//     error, without touching what is stored, until clear_faults().
//   - before(op, hook): runs first in every call of op (to throw, block or
//     change the store under a caller).
//   - stall(op, limit): every later call of op waits, as a keyring that
//     does not answer makes the system store wait, until release_stalls()
//     (then it goes on as usual) or until `limit` has passed (then it fails
//     with keyring_timed_out(), as the system store does at its limit).
//     stalled(op) counts the calls waiting now.
//   - Secrets are kept per target, as the system store matches them.
// Thread: any; one lock inside, hooks run outside it.
//
// Usage:
//   MemoryCredentialStore store;
//   store.fail(CredentialOp::read, keyring_locked());
//   store.stall(CredentialOp::write, std::chrono::seconds(30));
//   EXPECT_EQ(store.secret(entry), std::nullopt);

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credential_store.hpp"

namespace orlix::platform {

enum class CredentialOp { read, write, remove };

class MemoryCredentialStore final : public CredentialStore {
 public:
  CredentialResult<std::string> read(const CredentialEntry& entry) override;
  CredentialResult<void> write(const CredentialEntry& entry, std::string_view secret) override;
  CredentialResult<void> remove(const CredentialEntry& entry) override;

  void fail(CredentialOp op, CredentialError error);
  void before(CredentialOp op, std::function<void()> hook);
  void stall(CredentialOp op, std::chrono::milliseconds limit);
  // Lets every waiting call go on and stops stalling.
  void release_stalls();
  // Also releases the stalls.
  void clear_faults();

  // What is stored under the entry's target, bypassing faults.
  std::optional<std::string> secret(const CredentialEntry& entry) const;
  void put(const CredentialEntry& entry, std::string secret);
  int calls(CredentialOp op) const;
  int stalled(CredentialOp op) const;

 private:
  std::optional<CredentialError> enter(CredentialOp op);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
  std::map<CredentialOp, CredentialError> faults_;
  std::map<CredentialOp, std::function<void()>> hooks_;
  std::map<CredentialOp, std::chrono::milliseconds> stalls_;
  std::map<CredentialOp, int> stalled_;
  std::uint64_t releases_ = 0;
  std::condition_variable released_;
  std::map<CredentialOp, int> calls_;
};

}  // namespace orlix::platform
