/*
 * Checks, writes and reads the grant record, and runs the load and the resume-or-store operation
 * over a GrantStore. On a load, the store's text passes a size limit, the strict reader and then
 * validate_device_grant. A new grant goes the other way: it is validated, written as text and
 * stored, and is returned only once the store has accepted it. Nothing is kept between calls.
 */
#include "core/services/device_grant.hpp"

#include <nlohmann/json.hpp>

#include "core/base/strict_json.hpp"
#include "core/base/utf8.hpp"
#include "core/services/device_token_prefix.hpp"

namespace orlix::services {
namespace {

using Json = nlohmann::ordered_json;

// The writer and the reader both pair this order with fields by index, so a change here needs the
// same change in write_stored_grant and read_stored_grant.
constexpr std::string_view kGrantMembers[] = {"origin", "deviceId", "actorId", "orgId", "credential"};

using base::fail;

std::unexpected<GrantError> grant_fail(std::string_view sentence) {
  return std::unexpected(GrantError{.message = std::string(sentence), .keyring_silent = false});
}

// The operation's own sentence in place of the store's, whatever its text.
std::unexpected<GrantError> store_fail(std::string_view sentence, const GrantError& store_error) {
  return std::unexpected(GrantError{.message = std::string(sentence),
                                    .keyring_silent = store_error.keyring_silent});
}

bool is_identifier(std::string_view text) {
  if (text.empty() || text.size() > kMaxIdentifierBytes) return false;
  // The step is the decoded length, so a multi-byte character is judged whole: C2 85 is refused as
  // U+0085, while C2 A0 passes as U+00A0.
  for (std::size_t at = 0; at < text.size();) {
    const base::utf8::Decoded d = base::utf8::decode_one(text, at);
    if (!d.valid || is_control_character(d.code_point)) return false;
    at += d.length;
  }
  return true;
}

bool is_token_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_credential(std::string_view credential, std::string_view prefix) {
  if (credential.size() != kCredentialBytes || !credential.starts_with(prefix)) return false;
  // The size is already known to be 56, so a 13-byte prefix leaves exactly 43 characters to check.
  for (char c : credential.substr(prefix.size())) {
    if (!is_token_character(c)) return false;
  }
  return true;
}

}  // namespace

std::string_view device_token_prefix() { return kDeviceTokenPrefix; }

bool is_control_character(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

base::Result<void> validate_device_grant(const DeviceGrant& grant, std::string_view origin,
                                         std::string_view token_prefix) {
  // The origin is compared as bytes with no normalising, so a trailing slash or an added port
  // makes it differ. One sentence covers every failed rule and does not say which.
  const bool ok = grant.origin == origin && is_identifier(grant.device_id) && is_identifier(grant.actor_id) &&
                  is_identifier(grant.org_id) && is_credential(grant.credential, token_prefix);
  if (!ok) return fail(kGrantInvalidForDeployment);
  return {};
}

base::Result<std::string> write_stored_grant(const DeviceGrant& grant) {
  const std::string_view values[] = {grant.origin, grant.device_id, grant.actor_id, grant.org_id, grant.credential};
  Json out = Json::object();
  for (std::size_t i = 0; i < std::size(values); ++i) {
    // dump() throws on invalid UTF-8 by default, so each value is checked before it goes in.
    if (!base::utf8::is_valid(values[i])) return fail(kGrantNotWritable);
    out[std::string(kGrantMembers[i])] = std::string(values[i]);
  }
  return out.dump();
}

base::Result<DeviceGrant> read_stored_grant(std::string_view text) {
  auto document = base::parse_strict_json(text, {.max_depth = 1});
  if (!document) return base::fail(document.error().message);
  ORLIX_TRY(auto members, base::read_record(*document, kGrantMembers));
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The get() calls below throw on another type, so this check has to come first.
    if (!members[i]->is_string()) return base::fail("`" + std::string(kGrantMembers[i]) + "` is not a string");
  }
  return DeviceGrant{.origin = members[0]->get<std::string>(),
                     .device_id = members[1]->get<std::string>(),
                     .actor_id = members[2]->get<std::string>(),
                     .org_id = members[3]->get<std::string>(),
                     .credential = members[4]->get<std::string>()};
}

GrantResult<std::optional<DeviceGrant>> load_stored_grant(GrantStore& store, std::string_view origin,
                                                          std::string_view token_prefix) {
  auto text = store.read();
  if (!text) return store_fail(kStoredGrantUnreadable, text.error());
  // Nothing stored is a success with an empty optional, kept apart from a failed read.
  if (!*text) return std::optional<DeviceGrant>();
  // Checked ahead of the reader, so an oversized text is never parsed; exactly 16384 bytes still
  // passes.
  if ((*text)->size() > kMaxStoredGrantBytes) return grant_fail(kStoredGrantInvalid);
  auto grant = read_stored_grant(**text);
  if (!grant) return grant_fail(kStoredGrantInvalid);
  // Checked again on each load, because the configured origin or prefix may differ from the one
  // the grant was stored under.
  if (auto valid = validate_device_grant(*grant, origin, token_prefix); !valid) {
    return grant_fail(valid.error().message);
  }
  return std::optional<DeviceGrant>(std::move(*grant));
}

GrantResult<std::optional<StoredDevice>> stored_device_summary(GrantStore& store, std::string_view origin,
                                                               std::string_view token_prefix) {
  ORLIX_TRY(std::optional<DeviceGrant> grant, load_stored_grant(store, origin, token_prefix));
  if (!grant) return std::optional<StoredDevice>();
  // The credential is left behind here; the summary carries the three identifiers only.
  return std::optional<StoredDevice>(StoredDevice{.device_id = std::move(grant->device_id),
                                                  .actor_id = std::move(grant->actor_id),
                                                  .org_id = std::move(grant->org_id)});
}

GrantResult<DeviceGrant> resume_or_store_grant(GrantStore& store, std::string_view origin,
                                               const std::string& device_id, const std::string& actor_id,
                                               const std::string& org_id,
                                               const std::optional<std::string>& credential,
                                               std::string_view token_prefix) {
  // Absent and empty differ: an empty string counts as a new credential and fails validation on
  // its size.
  if (!credential) {
    ORLIX_TRY(std::optional<DeviceGrant> stored, load_stored_grant(store, origin, token_prefix));
    if (!stored) return grant_fail(kNoGrantToResume);
    if (stored->device_id != device_id || stored->actor_id != actor_id || stored->org_id != org_id) {
      return grant_fail(kGrantMismatch);
    }
    return std::move(*stored);
  }
  DeviceGrant grant{.origin = std::string(origin),
                    .device_id = device_id,
                    .actor_id = actor_id,
                    .org_id = org_id,
                    .credential = *credential};
  // Validated before anything is written, so a refused grant leaves the store untouched.
  if (auto valid = validate_device_grant(grant, origin, token_prefix); !valid) {
    return grant_fail(valid.error().message);
  }
  // This can still fail after validation, which compares the origin but does not check that it is
  // UTF-8.
  auto text = write_stored_grant(grant);
  if (!text) return grant_fail(text.error().message);
  if (auto stored = store.store(*text); !stored) return store_fail(kGrantNotStored, stored.error());
  return grant;
}

}  // namespace orlix::services
