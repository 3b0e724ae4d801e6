#pragma once
// The permission model: each command module declares its permissions in a
// PermissionManifest; capabilities name permissions (or sets of them) to grant
// them to windows and origins.
//
// Names:
//   - a command key is the bare command name for the application's own
//     commands ("save_file") and "plugin:<module>|<command>" for framework and
//     plugin commands ("plugin:window|close"; <module> is the manifest key
//     without a leading "core:");
//   - a permission reference is bare for the application's own manifest
//     (kAppManifestKey) and "<module key>:<identifier>" otherwise
//     ("core:window:allow-close"; "core:path:default" names a default set).
//
// Usage:
//   PermissionManifest m;
//   m.permissions.emplace("allow-close", Permission{.identifier = "allow-close",
//                                                   .commands_allow = {"close"}});
//   ManifestMap manifests{{"core:window", std::move(m)}};
//
// Plain values; any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orlix::fw::acl {

using Json = nlohmann::ordered_json;

// The key under which the application's own manifest is stored; its
// permissions are referred to by their bare identifiers.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// The name of a module's default set inside its manifest.
inline constexpr std::string_view kDefaultSetName = "default";

// What starts the key of a framework or plugin command; the application's
// own commands have none.
inline constexpr std::string_view kPluginPrefix = "plugin:";

// Values a command (or a whole module) may act on, and values it must not.
struct Scope {
  std::vector<Json> allow{};
  std::vector<Json> deny{};
  friend bool operator==(const Scope&, const Scope&) = default;
};

struct Permission {
  std::string identifier{};
  // Command names as the module knows them ("close"), not full keys.
  std::vector<std::string> commands_allow{};
  std::vector<std::string> commands_deny{};
  std::optional<std::string> description{};
  std::optional<std::vector<Json>> scope_allow{};
  std::optional<std::vector<Json>> scope_deny{};
  // Platforms on which the permission applies; absent means all.
  std::optional<std::vector<std::string>> platforms{};
  std::optional<std::uint64_t> version{};  // positive when present

  friend bool operator==(const Permission&, const Permission&) = default;
};

struct PermissionSet {
  std::string identifier{};
  std::string description{};
  // References in a fixed order: bare ones name this manifest's permissions
  // or sets, qualified ones another module's.
  std::vector<std::string> permissions{};

  friend bool operator==(const PermissionSet&, const PermissionSet&) = default;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set{};
  std::optional<Json> global_scope_schema{};
  std::map<std::string, Permission, std::less<>> permissions{};
  std::map<std::string, PermissionSet, std::less<>> permission_sets{};

  friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

// Module key -> manifest, in byte order of the key.
using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// "plugin:window|close" for ("core:window", "close"); the bare command for the
// application's own manifest.
std::string command_key(std::string_view module_key, std::string_view command);

// "allow-" or "deny-" followed by the command with each '_' written '-'.
std::string allow_permission_id(std::string_view command);
std::string deny_permission_id(std::string_view command);

// The module a command key belongs to, as written in the key ("window" for
// "plugin:window|close"); empty for the application's own commands.
std::string_view command_module(std::string_view command_key);

}  // namespace orlix::fw::acl
