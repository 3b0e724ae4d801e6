#pragma once
// The device grant's entry in the credential store: service
// "com.orlix.desktop.services.v1", account "device-grant". This is the
// program's GrantStore: it holds no data of its own and gives fixed
// sentences, never the store's text (which is for diagnostics only).
//   - read: the stored text, nothing for "no entry", otherwise
//     "The stored desktop device grant could not be read." (a locked or
//     silent keyring is a failure, never "nothing stored");
//   - store: "The desktop device grant could not be stored.";
//   - remove: "no entry" counts as removed; otherwise
//     "The desktop device grant could not be removed.".
//   - A keyring that is unavailable, locked or did not answer in time adds
//     its own sentence (device_grant.hpp) after the operation's.
//   - When the entry itself cannot be had: "The system keyring is
//     unavailable.".
// Thread: as the credential store it is given (never the UI thread for the
// system one).
//
// Usage:
//   auto grants = std::make_shared<GrantEntry>(platform::secret_service_store());
//   auto text = grants->read();

#include <string_view>

#include "core/services/device_grant.hpp"
#include "platform/credential_store.hpp"

namespace orlix::services {

inline constexpr std::string_view kGrantService = "com.orlix.desktop.services.v1";
inline constexpr std::string_view kGrantAccount = "device-grant";

inline constexpr std::string_view kGrantNotRemoved = "The desktop device grant could not be removed.";

class GrantEntry final : public GrantStore {
 public:
  // `store` must outlive this entry.
  explicit GrantEntry(platform::CredentialStore& store) : store_(store) {}

  base::Result<std::optional<std::string>> read() override;
  base::Result<void> store(const std::string& text) override;
  base::Result<void> remove() override;

 private:
  platform::CredentialStore& store_;
};

}  // namespace orlix::services
