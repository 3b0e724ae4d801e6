/*
 * Reads the token store for two ends: to describe the token's state and to give a run its
 * credentials. The state goes from token_status through token_state_of to token_state_payload.
 * credentials_for_run keeps a read error apart from nothing usable, while usable_credentials
 * merges the two. On both paths a token of white space alone counts as none.
 */
#include "core/bridge_tool/token_status.hpp"

#include "core/base/white_space.hpp"
#include "core/bridge_tool/base_address.hpp"

namespace orlix::bridge_tool {

Credential token_status(TokenStore& store) {
  auto token = store.read();
  if (!token) return Credential::unavailable;
  if (!*token || base::trim_white_space(**token).empty()) return Credential::missing;
  return Credential::stored;
}

TokenState token_state_of(Credential credential) {
  switch (credential) {
    case Credential::unavailable: return {std::string(kUnavailableLine), false};
    case Credential::stored: return {std::string(kStoredLine), true};
    case Credential::missing: return {std::string(kMissingLine), false};
  }
  // Reached only by a value outside the enumerators, which is treated as unavailable.
  return {std::string(kUnavailableLine), false};
}

nlohmann::ordered_json token_state_payload(const TokenState& state) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["line"] = state.line;
  payload["canForget"] = state.can_forget;
  return payload;
}

std::expected<std::optional<supervisor::BridgeCredentials>, std::string> credentials_for_run(
    TokenStore& store, const std::optional<std::string>& base_url) {
  using Credentials = std::optional<supervisor::BridgeCredentials>;
  // Read before the address is looked at, so an unreadable store is reported as an error even when
  // no address is set.
  auto token = store.read();
  if (!token) return std::unexpected(std::move(token.error()));
  if (!*token || !base_url) return Credentials();
  const std::string_view address = base::trim_white_space(*base_url);
  if (address.empty() || base::trim_white_space(**token).empty()) return Credentials();
  // desktop.json may have come from elsewhere: a token goes only where the
  // store command would have let it go.
  if (!is_bridge_base_address(address)) return Credentials();
  // The address goes out trimmed and the token as stored; trimming the token served only to test
  // for blankness.
  return Credentials(supervisor::BridgeCredentials{.base_url = std::string(address),
                                                   .token = std::move(**token)});
}

std::optional<supervisor::BridgeCredentials> usable_credentials(TokenStore& store,
                                                                const std::optional<std::string>& base_url) {
  // A read error becomes an empty optional here, so callers that need the reason must use
  // credentials_for_run.
  return credentials_for_run(store, base_url).value_or(std::nullopt);
}

}  // namespace orlix::bridge_tool
