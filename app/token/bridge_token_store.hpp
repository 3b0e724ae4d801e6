#pragma once
// app/token owns the bridge token's one entry in the program's credential
// store.
//
// The bridge token in the program's credential store (platform/
// credential_store.hpp): one entry, service "Orlix Desktop", account
// "staad-bridge", named afresh for every read, store and forget. Nothing is
// kept here: every status and every run reads the store again.
//   - read: the token as stored (every byte, NULs included), nothing when no
//     entry exists, otherwise the store's own error text.
//   - store: writes the token (at most 1,280 UTF-16 code units); the
//     store's error text unchanged on failure.
//   - forget: deletes the entry; no entry counts as forgotten.
// Thread: any but the UI thread (the system store waits on D-Bus).
//
// Usage:
//   CredentialTokenStore tokens(platform::secret_service_store());
//   const bridge_tool::TokenState state = bridge_tool::token_state_of(bridge_tool::token_status(tokens));

#include <expected>
#include <optional>
#include <string>

#include "core/bridge_tool/token_status.hpp"
#include "platform/credential_store.hpp"

namespace orlix::app {

class CredentialTokenStore final : public bridge_tool::TokenStore {
 public:
  explicit CredentialTokenStore(platform::CredentialStore& store) : store_(store) {}

  std::expected<std::optional<std::string>, std::string> read() override;
  base::Result<void> store(const std::string& token) override;
  base::Result<void> forget() override;

 private:
  platform::CredentialStore& store_;
};

}  // namespace orlix::app
