#include "core/services/grant_entry.hpp"

namespace orlix::services {
namespace {

using platform::CredentialErrorKind;

std::unexpected<base::Error> fail(std::string_view sentence) { return base::fail(std::string(sentence)); }

platform::CredentialResult<platform::CredentialEntry> open_grant_entry() {
  return platform::credential_entry(kGrantService, kGrantAccount);
}

// The operation's sentence, and the keyring's when it names its trouble.
std::unexpected<base::Error> fail(std::string_view sentence, const platform::CredentialError& error) {
  std::string text(sentence);
  if (error == platform::keyring_not_available()) text += " " + std::string(kKeyringUnavailable);
  if (error == platform::keyring_locked()) text += " " + std::string(kKeyringLockedSentence);
  if (error == platform::keyring_timed_out()) text += " " + std::string(kKeyringTimedOutSentence);
  return base::fail(std::move(text));
}

}  // namespace

base::Result<std::optional<std::string>> GrantEntry::read() {
  auto entry = open_grant_entry();
  if (!entry) return fail(kKeyringUnavailable);
  auto secret = store_.read(*entry);
  if (secret) return std::optional<std::string>(std::move(*secret));
  if (secret.error().kind == CredentialErrorKind::no_entry) return std::optional<std::string>();
  return fail(kStoredGrantUnreadable, secret.error());
}

base::Result<void> GrantEntry::store(const std::string& text) {
  auto entry = open_grant_entry();
  if (!entry) return fail(kKeyringUnavailable);
  if (auto written = store_.write(*entry, text); !written) return fail(kGrantNotStored, written.error());
  return {};
}

base::Result<void> GrantEntry::remove() {
  auto entry = open_grant_entry();
  if (!entry) return fail(kKeyringUnavailable);
  auto removed = store_.remove(*entry);
  if (removed || removed.error().kind == CredentialErrorKind::no_entry) return {};
  return fail(kGrantNotRemoved, removed.error());
}

}  // namespace orlix::services
