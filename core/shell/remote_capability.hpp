#pragma once
// The run-time capability that grants the deployed web application, and
// nothing else, the seven desktop commands: window "main", pages of the one
// normalised origin ("<origin>/*"), and the permissions one by one (no
// wildcard, no deny- entry).
//   - remote_capability_json builds the object with its keys in a fixed
//     order (identifier, description, windows, remote, permissions); the
//     origin goes in unchanged, so it must already be normalised.
//   - remote_capability_text is its compact JSON text, what the framework's
//     capability parser receives.
//   - Building cannot fail.
// Pure functions; any thread.
//
// Usage:
//   const std::string text = remote_capability_text(*normalize_origin(kOrigin));
//   ORLIX_TRY_VOID(permissions.add_capability(text));

#include <array>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orlix::shell {

inline constexpr std::string_view kRemoteCapabilityIdentifier = "remote-web-app";
inline constexpr std::string_view kRemoteCapabilityDescription =
    "The deployed Orlix, loaded in the main window. Its permissions are named one at a time; there is no "
    "wildcard and no second origin.";

// The permissions the deployed web application receives, in this order.
inline constexpr std::array<std::string_view, 7> kRemotePermissions = {
    "allow-desktop-store-bridge-token",
    "allow-desktop-call-bridge-tool",
    "allow-desktop-workspace",
    "allow-desktop-settings",
    "allow-desktop-services",
    "allow-desktop-ollama",
    "allow-desktop-files",
};

// One JSON string per identifier, order and duplicates kept.
nlohmann::ordered_json permission_list_json(std::span<const std::string_view> permissions);

nlohmann::ordered_json remote_capability_json(std::string_view origin, std::span<const std::string_view> permissions);

// The compact text of remote_capability_json(origin, kRemotePermissions).
std::string remote_capability_text(std::string_view origin);

}  // namespace orlix::shell
