#include "core/services/grant_entry.hpp"

namespace orlix::services {
namespace {

using platform::CredentialErrorKind;

std::unexpected<base::Error> fail(std::string_view sentence) { return base::fail(std::string(sentence)); }

platform::CredentialResult<platform::CredentialEntry> open_grant_entry() {
  return platform::credential_entry(kGrantService, kGrantAccount);
}

}  // namespace

base::Result<std::optional<std::string>> GrantEntry::read() {
  auto entry = open_grant_entry();
  if (!entry) return fail(kKeyringUnavailable);
  auto secret = store_.read(*entry);
  if (secret) return std::optional<std::string>(std::move(*secret));
  if (secret.error().kind == CredentialErrorKind::no_entry) return std::optional<std::string>();
  return fail(kStoredGrantUnreadable);
}

base::Result<void> GrantEntry::store(const std::string& text) {
  auto entry = open_grant_entry();
  if (!entry) return fail(kKeyringUnavailable);
  if (!store_.write(*entry, text)) return fail(kGrantNotStored);
  return {};
}

base::Result<void> GrantEntry::remove() {
  auto entry = open_grant_entry();
  if (!entry) return fail(kKeyringUnavailable);
  auto removed = store_.remove(*entry);
  if (removed || removed.error().kind == CredentialErrorKind::no_entry) return {};
  return fail(kGrantNotRemoved);
}

}  // namespace orlix::services
