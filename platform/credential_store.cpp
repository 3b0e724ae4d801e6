/*
 * Builds the error values and checks names and secrets before a store is asked for anything.
 * Nothing here touches a store: the functions work on their arguments alone and hand failures back
 * as values. The limits are measured in different units, bytes for names and UTF-16 code units for
 * secrets.
 */
#include "platform/credential_store.hpp"

#include "core/base/utf16.hpp"
#include "core/base/utf8.hpp"

namespace orlix::platform {

CredentialError platform_failure(std::string_view reason) {
  return {CredentialErrorKind::platform_failure, "Platform failure: " + std::string(reason)};
}

CredentialError storage_not_accessible(std::string_view reason) {
  return {CredentialErrorKind::storage_not_accessible, "Couldn't access platform storage: " + std::string(reason)};
}

CredentialError no_entry_error() { return {CredentialErrorKind::no_entry, "No matching credential found"}; }

CredentialError bad_encoding_error() {
  return {CredentialErrorKind::bad_encoding, "Password data is not valid UTF-8"};
}

CredentialError too_long_error(std::string_view what, std::size_t limit) {
  return {CredentialErrorKind::too_long, "Value of '" + std::string(what) + "' is longer than the platform limit of " +
                                             std::to_string(limit) + " chars"};
}

CredentialError invalid_value_error(std::string_view what, std::string_view reason) {
  return {CredentialErrorKind::invalid_value, "Value of '" + std::string(what) + "' is invalid: " + std::string(reason)};
}

CredentialError no_store_error() {
  return {CredentialErrorKind::no_store, "No default store has been set, so cannot search or create entries"};
}

// These three share one kind, so only the message tells them apart.
CredentialError keyring_not_available() { return storage_not_accessible(kKeyringNotAvailable); }
CredentialError keyring_locked() { return storage_not_accessible(kKeyringLocked); }
CredentialError keyring_timed_out() { return storage_not_accessible(kKeyringTimedOut); }

// The account is checked by itself first, so an overlong one is reported as "user" and not as
// "target". With a full 513-byte account and the dot, 32,253 bytes are left for the service. Two
// empty names pass and give the target ".".
CredentialResult<CredentialEntry> credential_entry(std::string_view service, std::string_view account) {
  if (account.size() > kMaxAccountBytes) return std::unexpected(too_long_error("user", kMaxAccountBytes));
  std::string target = std::string(account) + "." + std::string(service);
  if (target.size() > kMaxTargetBytes) return std::unexpected(too_long_error("target", kMaxTargetBytes));
  return CredentialEntry{std::string(service), std::string(account), std::move(target)};
}

CredentialResult<void> check_secret(std::string_view secret) {
  // Comes before the count below, which means something only for valid text.
  if (!base::utf8::is_valid(secret)) return std::unexpected(bad_encoding_error());
  // The limit is the Windows store's, in its own units: 2,560 bytes of UTF-16.
  if (base::utf8_to_utf16(secret).size() > kMaxSecretUtf16Units) {
    // The limit is given in bytes, 2 * 1,280 = 2,560, while the test counts code units: 1,280
    // ASCII letters pass, 641 emoji of two units each make 1,282 and fail.
    return std::unexpected(too_long_error("password encoded as UTF-16", 2 * kMaxSecretUtf16Units));
  }
  return {};
}

}  // namespace orlix::platform
