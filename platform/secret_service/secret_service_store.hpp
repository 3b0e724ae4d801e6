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
//     storage_not_accessible "the keyring is locked". No bus or no Secret
//     Service is storage_not_accessible "the Secret Service is not
//     available"; any other D-Bus failure is platform_failure with the
//     D-Bus error name.
//   - Several items under one target: the newest is read and overwritten
//     (an overwrite sets only its secret: its label and attributes stay);
//     remove deletes them all.
// Thread: any but the UI thread (every call is a D-Bus round trip that may
// wait); calls are serialised inside.
//
// Usage:
//   CredentialStore& store = secret_service_store();
//   auto entry = credential_entry("com.orlix.desktop.services.v1", "device-grant");
//   auto secret = store.read(*entry);

#include "platform/credential_store.hpp"

namespace orlix::platform {

inline constexpr const char* kCredentialSchemaName = "com.orlix.desktop.Credential";

// The process's one Secret Service store; lives for the whole run. The
// connection is made on the first call that needs it.
CredentialStore& secret_service_store();

}  // namespace orlix::platform
