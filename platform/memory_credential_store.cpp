/*
 * Keeps secrets in a map by target and lets a test steer each operation. The three store
 * operations pass through enter() first, which counts the call, runs its hook, waits out a stall
 * and reports a fault; only then do they touch the map. The inspection calls skip enter(), so they
 * neither count nor fail. One mutex guards all the maps and the release counter.
 */
#include "platform/memory_credential_store.hpp"

namespace orlix::platform {

// Returns the error the operation must fail with, or nothing if it may go on. The call is counted
// before the hook runs, so one whose hook throws still counts.
std::optional<CredentialError> MemoryCredentialStore::enter(CredentialOp op) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    ++calls_[op];
    // Copied so that it can run after the lock is dropped. A hook that calls back into the store
    // would otherwise deadlock on the mutex.
    if (auto it = hooks_.find(op); it != hooks_.end()) hook = it->second;
  }
  if (hook) hook();
  std::unique_lock lock(mutex_);
  if (auto stall = stalls_.find(op); stall != stalls_.end()) {
    // A waiting call compares the counter with the value it saw on entry, so it still leaves when
    // a new stall is set right after the release.
    const std::uint64_t seen = releases_;
    ++stalled_[op];
    const bool released = released_.wait_for(lock, stall->second, [&] { return releases_ != seen; });
    --stalled_[op];
    if (!released) return keyring_timed_out();
  }
  // Looked up after the wait, so a fault set or cleared during a stall decides how that call ends.
  if (auto it = faults_.find(op); it != faults_.end()) return it->second;
  return std::nullopt;
}

CredentialResult<std::string> MemoryCredentialStore::read(const CredentialEntry& entry) {
  if (auto fault = enter(CredentialOp::read)) return std::unexpected(*fault);
  std::lock_guard lock(mutex_);
  auto it = secrets_.find(entry.target);
  if (it == secrets_.end()) return std::unexpected(no_entry_error());
  return it->second;
}

CredentialResult<void> MemoryCredentialStore::write(const CredentialEntry& entry, std::string_view secret) {
  if (auto fault = enter(CredentialOp::write)) return std::unexpected(*fault);
  // Checked after enter(), so an injected fault wins over a secret that is too long.
  if (auto ok = check_secret(secret); !ok) return ok;
  std::lock_guard lock(mutex_);
  secrets_[entry.target] = std::string(secret);
  return {};
}

CredentialResult<void> MemoryCredentialStore::remove(const CredentialEntry& entry) {
  if (auto fault = enter(CredentialOp::remove)) return std::unexpected(*fault);
  std::lock_guard lock(mutex_);
  if (secrets_.erase(entry.target) == 0) return std::unexpected(no_entry_error());
  return {};
}

void MemoryCredentialStore::fail(CredentialOp op, CredentialError error) {
  std::lock_guard lock(mutex_);
  faults_[op] = std::move(error);
}

void MemoryCredentialStore::before(CredentialOp op, std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hooks_[op] = std::move(hook);
}

void MemoryCredentialStore::stall(CredentialOp op, std::chrono::milliseconds limit) {
  std::lock_guard lock(mutex_);
  stalls_[op] = limit;
}

void MemoryCredentialStore::release_stalls() {
  std::lock_guard lock(mutex_);
  stalls_.clear();
  // The counter must change under the lock, or a waiter could test it, miss the notification and
  // sleep on to its limit.
  ++releases_;
  released_.notify_all();
}

void MemoryCredentialStore::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  hooks_.clear();
  stalls_.clear();
  ++releases_;
  released_.notify_all();
}

std::optional<std::string> MemoryCredentialStore::secret(const CredentialEntry& entry) const {
  std::lock_guard lock(mutex_);
  auto it = secrets_.find(entry.target);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::put(const CredentialEntry& entry, std::string secret) {
  std::lock_guard lock(mutex_);
  secrets_[entry.target] = std::move(secret);
}

int MemoryCredentialStore::stalled(CredentialOp op) const {
  std::lock_guard lock(mutex_);
  auto it = stalled_.find(op);
  return it == stalled_.end() ? 0 : it->second;
}

int MemoryCredentialStore::calls(CredentialOp op) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

}  // namespace orlix::platform
