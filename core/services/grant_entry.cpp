/*
 * Keeps one secret, the device grant, in the platform credential store. Reading, storing and
 * removing all take the same path: ask for the entry anew, call the store with it, and on failure
 * go through one helper that writes a diagnostics line and builds the caller's fixed sentence.
 * Nothing is remembered between calls, so they need no set order.
 */
#include "core/services/grant_entry.hpp"

namespace orlix::services {
namespace {

using platform::CredentialErrorKind;

platform::CredentialResult<platform::CredentialEntry> open_grant_entry() {
  return platform::credential_entry(kGrantService, kGrantAccount);
}

}  // namespace

// The page reads the sentence alone; the keyring's own reason is only for
// whoever reads the program's diagnostics.
std::unexpected<GrantError> GrantEntry::fail(std::string_view sentence, std::string_view what_failed,
                                             const platform::CredentialError& error) const {
  // The explicit length is needed because a string_view need not end in a null byte.
  std::fprintf(diagnostics_, "Orlix Desktop: %.*s \xE2\x80\x94 %s\n", static_cast<int>(what_failed.size()),
               what_failed.data(), error.message.c_str());
  std::fflush(diagnostics_);
  return std::unexpected(GrantError{.message = std::string(sentence),
                                    .keyring_silent = error == platform::keyring_timed_out()});
}

GrantResult<std::optional<std::string>> GrantEntry::read() {
  auto entry = open_grant_entry();
  if (!entry) return fail(kKeyringUnavailable, kNoEntryDiagnostic, entry.error());
  auto secret = store_.read(*entry);
  if (secret) return std::optional<std::string>(std::move(*secret));
  // A missing entry is a success holding an empty optional, so the caller can tell "nothing
  // stored" from a keyring that failed.
  if (secret.error().kind == CredentialErrorKind::no_entry) return std::optional<std::string>();
  return fail(kStoredGrantUnreadable, kNotReadDiagnostic, secret.error());
}

GrantResult<void> GrantEntry::store(const std::string& text) {
  auto entry = open_grant_entry();
  if (!entry) return fail(kKeyringUnavailable, kNoEntryDiagnostic, entry.error());
  if (auto written = store_.write(*entry, text); !written) {
    return fail(kGrantNotStored, kNotStoredDiagnostic, written.error());
  }
  return {};
}

GrantResult<void> GrantEntry::remove() {
  auto entry = open_grant_entry();
  if (!entry) return fail(kKeyringUnavailable, kNoEntryDiagnostic, entry.error());
  auto removed = store_.remove(*entry);
  // The goal is that no entry is left, so removing twice succeeds both times.
  if (removed || removed.error().kind == CredentialErrorKind::no_entry) return {};
  return fail(kGrantNotRemoved, kNotRemovedDiagnostic, removed.error());
}

}  // namespace orlix::services
