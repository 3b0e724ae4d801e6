/*
 * Translates between the token interface and the credential store: each call first builds the
 * entry's name, then does one store operation on it. A missing entry counts as an answer, not a
 * failure, for read and forget; other errors lose their kind and go on as their message text.
 */
#include "app/token/bridge_token_store.hpp"

namespace orlix::app {
namespace {

platform::CredentialResult<platform::CredentialEntry> bridge_token_entry() {
  return platform::credential_entry(bridge_tool::kTokenService, bridge_tool::kTokenAccount);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> CredentialTokenStore::read() {
  auto entry = bridge_token_entry();
  if (!entry) return std::unexpected(std::move(entry.error().message));
  auto secret = store_.read(*entry);
  if (secret) return std::optional<std::string>(std::move(*secret));
  // No entry is a success with an empty optional, which lets callers tell a missing token from an
  // unreadable keyring.
  if (secret.error().kind == platform::CredentialErrorKind::no_entry) return std::optional<std::string>();
  return std::unexpected(std::move(secret.error().message));
}

base::Result<void> CredentialTokenStore::store(const std::string& token) {
  auto entry = bridge_token_entry();
  if (!entry) return base::fail(std::move(entry.error().message));
  if (auto written = store_.write(*entry, token); !written) return base::fail(std::move(written.error().message));
  return {};
}

base::Result<void> CredentialTokenStore::forget() {
  auto entry = bridge_token_entry();
  if (!entry) return base::fail(std::move(entry.error().message));
  auto removed = store_.remove(*entry);
  if (!removed && removed.error().kind != platform::CredentialErrorKind::no_entry) {
    return base::fail(std::move(removed.error().message));
  }
  return {};
}

}  // namespace orlix::app
