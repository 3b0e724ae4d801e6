#pragma once
// The program's credential store: one secret per service and account, kept
// by the system (the Secret Service through libsecret on Linux, see
// secret_service/secret_service_store.hpp), and a store in memory for tests
// (memory_credential_store.hpp).
//
//   - credential_entry names a secret: the target "<account>.<service>"
//     (1 to 32,767 bytes), the account at most 513 bytes. Nothing is read or
//     written here.
//   - A secret is UTF-8 text of at most 1,280 UTF-16 code units (a character
//     outside the Basic Multilingual Plane counts two); a NUL is a character
//     like any other and comes back as it went in.
//   - Failures are CredentialError kinds with fixed English messages, "no
//     entry" told apart from the others. A message never holds a secret.
//     Where the system's reason is named it is one of the keyring's three
//     troubles (keyring_not_available, keyring_locked, keyring_timed_out:
//     storage_not_accessible with a reason naming the system keyring) or a
//     D-Bus error name.
// Thread: stores may be used from several threads at once. The system store
// talks to D-Bus and may wait up to its call limit: never call it on the UI
// thread or on a thread that many others need.
//
// Usage:
//   auto entry = credential_entry("com.orlix.desktop.services.v1", "device-grant");
//   if (!entry) return entry.error();
//   auto secret = store.read(*entry);
//   if (!secret && secret.error().kind == CredentialErrorKind::no_entry) { /* nothing stored */ }

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace orlix::platform {

enum class CredentialErrorKind {
  platform_failure,        // "Platform failure: {}"
  storage_not_accessible,  // "Couldn't access platform storage: {}"
  no_entry,                // "No matching credential found"
  bad_encoding,            // "Password data is not valid UTF-8"
  too_long,                // "Value of '{}' is longer than the platform limit of {} chars"
  invalid_value,           // "Value of '{}' is invalid: {}"
  no_store,                // "No default store has been set, so cannot search or create entries"
};

struct CredentialError {
  CredentialErrorKind kind = CredentialErrorKind::platform_failure;
  std::string message;
  friend bool operator==(const CredentialError&, const CredentialError&) = default;
};

template <class T = void>
using CredentialResult = std::expected<T, CredentialError>;

// The reasons a storage_not_accessible failure gives for the system keyring.
inline constexpr std::string_view kKeyringNotAvailable = "the system keyring is not available";
inline constexpr std::string_view kKeyringLocked = "the system keyring is locked";
inline constexpr std::string_view kKeyringTimedOut = "the system keyring did not answer in time";

inline constexpr std::size_t kMaxSecretUtf16Units = 1280;
inline constexpr std::size_t kMaxAccountBytes = 513;
inline constexpr std::size_t kMaxTargetBytes = 32767;

CredentialError platform_failure(std::string_view reason);
CredentialError storage_not_accessible(std::string_view reason);
CredentialError no_entry_error();
CredentialError bad_encoding_error();
CredentialError too_long_error(std::string_view what, std::size_t limit);
CredentialError invalid_value_error(std::string_view what, std::string_view reason);
CredentialError no_store_error();
// storage_not_accessible with the keyring's reason.
CredentialError keyring_not_available();
CredentialError keyring_locked();
CredentialError keyring_timed_out();

struct CredentialEntry {
  std::string service;
  std::string account;
  std::string target;  // account "." service
  friend bool operator==(const CredentialEntry&, const CredentialEntry&) = default;
};

CredentialResult<CredentialEntry> credential_entry(std::string_view service, std::string_view account);

// What every store checks before it writes: UTF-8, at most 1,280 UTF-16
// code units.
CredentialResult<void> check_secret(std::string_view secret);

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret's bytes; no_entry when nothing is stored.
  virtual CredentialResult<std::string> read(const CredentialEntry& entry) = 0;
  // Creates the secret or replaces the one stored.
  virtual CredentialResult<void> write(const CredentialEntry& entry, std::string_view secret) = 0;
  // no_entry when nothing was stored.
  virtual CredentialResult<void> remove(const CredentialEntry& entry) = 0;
};

}  // namespace orlix::platform
