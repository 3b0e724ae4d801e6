#pragma once
// The device grant: what lets the services runtime act for one device of one
// account in one workspace of the deployed web application, and the rules
// that decide whether a grant may be stored, resumed or run with.
//   - validate_device_grant: the origin byte-equal to the configured one;
//     deviceId, actorId and orgId 1 to 128 bytes of UTF-8 without control
//     characters (C0, DEL, C1); the credential 56 bytes, the build's
//     13-character device-token prefix and 43 of A-Z a-z 0-9 - _.
//   - The stored form is compact JSON with the five members in order; its
//     reader takes an object in any order or an array of five strings and
//     white space after it, and refuses an extra, repeated, missing or
//     non-string member.
//   - GrantStore is where the stored text lives (the system keyring in the
//     program, a double in tests). load_stored_grant, stored_device_summary
//     and resume_or_store_grant give one fixed sentence per failure, whatever
//     the store's text, and never pass a store's text, the credential or the
//     stored JSON on. Only whether the keyring let its call run out of time
//     is carried along (GrantError::keyring_silent).
// Thread: pure functions and whatever the GrantStore allows; the services
// run them one request at a time, never under their lock (the keyring may
// be slow).
//
// Usage:
//   ORLIX_TRY(DeviceGrant grant, resume_or_store_grant(store, origin, device, actor, org, credential));
//   auto summary = stored_device_summary(store, origin);   // GrantResult<optional<StoredDevice>>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace orlix::services {

inline constexpr std::string_view kGrantInvalidForDeployment = "The desktop device grant is invalid for this deployment.";
inline constexpr std::string_view kStoredGrantUnreadable = "The stored desktop device grant could not be read.";
inline constexpr std::string_view kStoredGrantInvalid = "The stored desktop device grant is invalid.";
inline constexpr std::string_view kNoGrantToResume = "There is no stored desktop device grant to resume.";
inline constexpr std::string_view kGrantMismatch =
    "The stored desktop device grant does not match this account, workspace and device.";
inline constexpr std::string_view kGrantNotWritable = "The desktop device grant is invalid.";
inline constexpr std::string_view kGrantNotStored = "The desktop device grant could not be stored.";
// The grant's keyring entry cannot be had at all.
inline constexpr std::string_view kKeyringUnavailable = "The system keyring is unavailable.";

inline constexpr std::size_t kMaxIdentifierBytes = 128;
inline constexpr std::size_t kCredentialBytes = 56;
inline constexpr std::size_t kMaxStoredGrantBytes = 16'384;

// The device-token prefix of this build (13 printable ASCII characters).
std::string_view device_token_prefix();

struct DeviceGrant {
  std::string origin;
  std::string device_id;
  std::string actor_id;
  std::string org_id;
  std::string credential;
  friend bool operator==(const DeviceGrant&, const DeviceGrant&) = default;
};

struct StoredDevice {
  std::string device_id;
  std::string actor_id;
  std::string org_id;
  friend bool operator==(const StoredDevice&, const StoredDevice&) = default;
};

// A failure of the grant's store or of an operation over it: the sentence
// the page reads, and whether the keyring let the call run out its time
// (asking it again within the same request would only make the page wait
// as long again).
struct GrantError {
  std::string message;
  bool keyring_silent = false;
  friend bool operator==(const GrantError&, const GrantError&) = default;
};

template <class T = void>
using GrantResult = std::expected<T, GrantError>;

// Where the stored grant text lives. The grant operations replace a
// failure's text with their own sentences.
class GrantStore {
 public:
  virtual ~GrantStore() = default;
  // The text, or nothing when no grant is stored.
  virtual GrantResult<std::optional<std::string>> read() = 0;
  virtual GrantResult<void> store(const std::string& text) = 0;
  // Nothing stored counts as removed.
  virtual GrantResult<void> remove() = 0;
};

// A code point below U+0020 or from U+007F to U+009F.
bool is_control_character(char32_t code_point);

base::Result<void> validate_device_grant(const DeviceGrant& grant, std::string_view origin,
                                         std::string_view token_prefix = device_token_prefix());

// The compact stored form; kGrantNotWritable when a member is not UTF-8.
base::Result<std::string> write_stored_grant(const DeviceGrant& grant);
// The stored form read back; the error is the reader's reason (diagnostics).
base::Result<DeviceGrant> read_stored_grant(std::string_view text);

GrantResult<std::optional<DeviceGrant>> load_stored_grant(GrantStore& store, std::string_view origin,
                                                          std::string_view token_prefix = device_token_prefix());

GrantResult<std::optional<StoredDevice>> stored_device_summary(
    GrantStore& store, std::string_view origin, std::string_view token_prefix = device_token_prefix());

// Without a credential: resumes the stored grant when the three identifiers
// match. With one: validates and stores the new grant, replacing any other.
GrantResult<DeviceGrant> resume_or_store_grant(GrantStore& store, std::string_view origin,
                                               const std::string& device_id, const std::string& actor_id,
                                               const std::string& org_id,
                                               const std::optional<std::string>& credential,
                                               std::string_view token_prefix = device_token_prefix());

}  // namespace orlix::services
