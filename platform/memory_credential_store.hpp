#pragma once
// MemoryCredentialStore: a CredentialStore in memory for tests, with the
// system store's checks (check_secret) and fault injection.
//   - fail(op, error): every later call of that operation fails with the
//     error, without touching what is stored, until clear_faults().
//   - before(op, hook): runs first in every call of op (to throw, block or
//     change the store under a caller).
//   - Secrets are kept per target, as the system store matches them.
// Thread: any; one lock inside, hooks run outside it.
//
// Usage:
//   MemoryCredentialStore store;
//   store.fail(CredentialOp::read, storage_not_accessible(kKeyringLocked));
//   EXPECT_EQ(store.secret(entry), std::nullopt);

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
  void clear_faults();

  // What is stored under the entry's target, bypassing faults.
  std::optional<std::string> secret(const CredentialEntry& entry) const;
  void put(const CredentialEntry& entry, std::string secret);
  int calls(CredentialOp op) const;

 private:
  std::optional<CredentialError> enter(CredentialOp op);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
  std::map<CredentialOp, CredentialError> faults_;
  std::map<CredentialOp, std::function<void()>> hooks_;
  std::map<CredentialOp, int> calls_;
};

}  // namespace orlix::platform
