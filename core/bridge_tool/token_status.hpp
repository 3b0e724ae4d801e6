#pragma once
// The bridge token's status and the credentials a "Send to Orlix" run gets.
//   - TokenStore: where the token lives (the credential store's entry
//     "Orlix Desktop" / "staad-bridge"); read gives the token, nothing for
//     no entry, or the store's error text. Every read goes to the store:
//     nothing here keeps a token.
//   - token_status: an error is Unavailable, nothing Missing, a token
//     Stored unless it is Unicode white space only (then Missing).
//   - token_state_of: the status's line and whether it can be forgotten
//     (Stored only); the same line serves the Settings query and the
//     "shell://token-state" payload {"line","canForget"}.
//   - usable_credentials: nothing when the read fails or finds no token, or
//     no base address is given; otherwise credentials only when the trimmed
//     base address is one a bridge may send to (is_bridge_base_address) and
//     the token is not blank. They hold the trimmed address and the token
//     exactly as stored.
//   - credentials_for_run: the same, but a store that could not be read
//     gives its error text, for the run's diagnostics.
// Thread: any, as long as the store is; blocking calls of a real store
// (libsecret) must not run on the UI thread.
//
// Usage:
//   const TokenState state = token_state_of(token_status(store));
//   auto credentials = usable_credentials(store, read_bridge_base_url());

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/supervisor/launch_plan.hpp"

namespace orlix::bridge_tool {

inline constexpr std::string_view kTokenService = "Orlix Desktop";
inline constexpr std::string_view kTokenAccount = "staad-bridge";

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  virtual std::expected<std::optional<std::string>, std::string> read() = 0;
  virtual base::Result<void> store(const std::string& token) = 0;
  // A missing entry counts as forgotten.
  virtual base::Result<void> forget() = 0;
};

enum class Credential { unavailable, stored, missing };

inline constexpr std::string_view kUnavailableLine = "This build has nowhere to keep a token";
inline constexpr std::string_view kStoredLine = "A token for this machine is stored in the system keyring";
inline constexpr std::string_view kMissingLine = "No token yet \u2014 mint one in Orlix and hand it over";

struct TokenState {
  std::string line;
  bool can_forget = false;
  friend bool operator==(const TokenState&, const TokenState&) = default;
};

Credential token_status(TokenStore& store);
TokenState token_state_of(Credential credential);
nlohmann::ordered_json token_state_payload(const TokenState& state);

std::optional<supervisor::BridgeCredentials> usable_credentials(TokenStore& store,
                                                                const std::optional<std::string>& base_url);
std::expected<std::optional<supervisor::BridgeCredentials>, std::string> credentials_for_run(
    TokenStore& store, const std::optional<std::string>& base_url);

}  // namespace orlix::bridge_tool
