#pragma once
// The system credential store on Linux: the Secret Service (gnome-keyring,
// KWallet...) through libsecret.
//
// An entry is one item of the schema "com.orlix.desktop.Credential" with
// the attributes target ("<account>.<service>"), service, account and user,
// in the default collection; items are matched by `target` alone, so an
// item another tool made under that target (secret-tool) is found too.
//   - The secret is read and written as bytes with their length: a NUL
//     round-trips. Read gives bad_encoding for bytes that are not UTF-8.
//   - No unlock prompt is ever raised. Searches list locked items too, so a
//     locked keyring never reads as "no entry" and nothing locked counts as
//     removed: a locked item, or writing into a locked collection, is
//     keyring_locked(). No bus or no Secret Service is
//     keyring_not_available(); any other D-Bus failure is platform_failure
//     with the D-Bus error name.
//   - Every operation is bounded: it answers within its call limit (5 s by
//     default), keyring_timed_out() when the keyring has not answered by
//     then, and its D-Bus calls are cancelled. A keyring that never answers
//     (a stopped daemon) so costs each caller the limit, never D-Bus's own
//     25 s, and a stuck call never holds up the calls after it beyond their
//     own limits. A cancel cannot take back a request the keyring already
//     holds: a write or remove that timed out may still take effect once a
//     slow keyring gets to it (one frozen from the start never does).
//   - Several items under one target: the newest is read and overwritten
//     (an overwrite sets only its secret: its label and attributes stay);
//     remove deletes them all.
// Thread: any but the UI thread (every call is a D-Bus round trip that may
// wait up to the limit). The D-Bus work runs on a thread of its own per
// call, so a caller's wait ends at the limit whatever libsecret does; calls
// run side by side, writes and removes one at a time.
//
// Usage:
//   CredentialStore& store = secret_service_store();
//   auto entry = credential_entry("com.orlix.desktop.services.v1", "device-grant");
//   auto secret = store.read(*entry);

#include <chrono>
#include <memory>

#include "platform/credential_store.hpp"

namespace orlix::platform {

inline constexpr const char* kCredentialSchemaName = "com.orlix.desktop.Credential";

// Long enough for a keyring that is busy but alive, short enough that a
// page waiting on it gets an answer it can show.
inline constexpr std::chrono::milliseconds kKeyringCallLimit{5'000};

struct SecretServiceOptions {
  std::chrono::milliseconds call_limit = kKeyringCallLimit;
};

// The process's one Secret Service store; lives for the whole run. The
// connection is made on the first call that needs it.
CredentialStore& secret_service_store();

// Another store over the same Secret Service connection (tests: a shorter
// limit).
std::unique_ptr<CredentialStore> make_secret_service_store(SecretServiceOptions options);

}  // namespace orlix::platform
