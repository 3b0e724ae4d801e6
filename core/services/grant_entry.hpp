#pragma once
// The device grant's entry in the credential store: service
// "com.orlix.desktop.services.v1", account "device-grant". This is the
// program's GrantStore: it holds no data of its own and gives fixed
// sentences, never the store's text, which goes to the diagnostics stream
// as one line, "Orlix Desktop: <what failed> — <the store's text>".
//   - read: the stored text, nothing for "no entry", otherwise
//     "The stored desktop device grant could not be read." (a locked or
//     silent keyring is a failure, never "nothing stored");
//   - store: "The desktop device grant could not be stored.";
//   - remove: "no entry" counts as removed; otherwise
//     "The desktop device grant could not be removed.".
//   - Whatever the keyring's trouble (unavailable, locked, not answering),
//     the sentence stays as it is; a call that ran out of time is marked
//     keyring_silent.
//   - When the entry itself cannot be had: "The system keyring is
//     unavailable.".
// Thread: as the credential store it is given (never the UI thread for the
// system one).
//
// Usage:
//   auto grants = std::make_shared<GrantEntry>(platform::secret_service_store());
//   auto text = grants->read();

#include <cstdio>
#include <string_view>

#include "core/services/device_grant.hpp"
#include "platform/credential_store.hpp"

namespace orlix::services {

inline constexpr std::string_view kGrantService = "com.orlix.desktop.services.v1";
inline constexpr std::string_view kGrantAccount = "device-grant";

inline constexpr std::string_view kGrantNotRemoved = "The desktop device grant could not be removed.";

// What failed, as the diagnostics line says it.
inline constexpr std::string_view kNoEntryDiagnostic = "the device grant's keyring entry could not be had";
inline constexpr std::string_view kNotReadDiagnostic = "the stored device grant could not be read";
inline constexpr std::string_view kNotStoredDiagnostic = "the device grant could not be stored";
inline constexpr std::string_view kNotRemovedDiagnostic = "the device grant could not be removed";

class GrantEntry final : public GrantStore {
 public:
  // `store` must outlive this entry; so must `diagnostics`.
  explicit GrantEntry(platform::CredentialStore& store, std::FILE* diagnostics = stderr)
      : store_(store), diagnostics_(diagnostics) {}

  GrantResult<std::optional<std::string>> read() override;
  GrantResult<void> store(const std::string& text) override;
  GrantResult<void> remove() override;

 private:
  std::unexpected<GrantError> fail(std::string_view sentence, std::string_view what_failed,
                                   const platform::CredentialError& error) const;

  platform::CredentialStore& store_;
  std::FILE* diagnostics_;
};

}  // namespace orlix::services
