#pragma once
// A capability: a named bundle of permission references granted to windows
// and web views (by label glob) in the local context, remote origins, or both.
//
// JSON form (parse_capability_json), keys in any order:
//   {"identifier": "remote-app",            required, [A-Za-z0-9_-]+
//    "description": "...",                  optional text
//    "local": true,                         optional; see below
//    "remote": {"urls": ["https://a.example/*"]},   optional, see UrlPattern
//    "windows": ["main", "tool-*"],         optional label globs
//    "webviews": ["preview"],               optional label globs
//    "permissions": ["allow-x", "core:window:allow-close",
//                    {"identifier": "fs:allow-read", "allow": [..], "deny": [..]}],
//    "platforms": ["linux"]}                optional; others make it inert here
//   "$schema" is accepted and ignored; any other key is refused, so a misspelt
//   key fails loudly instead of granting less (or more) than meant.
//
// "local" defaults to true only when no "remote" section is present: a
// capability written for a remote origin does not quietly extend to the
// application's own pages in the same windows.
//
// Usage:
//   ORLIX_TRY(auto cap, acl::parse_capability_json(text));
//   ORLIX_TRY_VOID(authority.add_capability(cap));
//
// Plain values; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "framework/acl/permission.hpp"

namespace orlix::fw::acl {

struct CapabilityPermission {
  std::string identifier{};                    // a permission reference
  std::optional<std::vector<Json>> allow{};    // extra scope for its commands
  std::optional<std::vector<Json>> deny{};
  friend bool operator==(const CapabilityPermission&, const CapabilityPermission&) = default;
};

struct Capability {
  std::string identifier{};
  std::string description{};
  bool local = true;
  std::vector<std::string> remote_urls{};  // UrlPattern texts
  std::vector<std::string> windows{};      // LabelPattern texts
  std::vector<std::string> webviews{};     // LabelPattern texts
  std::vector<CapabilityPermission> permissions{};
  std::optional<std::vector<std::string>> platforms{};

  friend bool operator==(const Capability&, const Capability&) = default;
};

// Strict reader of the JSON form above. Fails with a sentence that names the
// offending key; never throws.
base::Result<Capability> parse_capability_json(std::string_view json);

}  // namespace orlix::fw::acl
