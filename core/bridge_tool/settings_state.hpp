#pragma once
// What the bridge tells the pages about its state.
//   - bridge_state_payload: the "shell://bridge-state" payload
//     {"line","detail","link","on"}, detail and link a text or null.
//   - DesktopSettingsState and write_settings_state: the desktop_settings
//     answer {"enabled","available","line","detail"}.
// Pure functions; any thread.
//
// Usage:
//   emit_to_all("shell://bridge-state", bridge_state_payload(snapshot));
//   return write_settings_state(settings_state_of(snapshot, staad_installed(...)));

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/supervisor/bridge_state.hpp"

namespace orlix::bridge_tool {

using Json = nlohmann::ordered_json;

Json bridge_state_payload(const supervisor::BridgeState& state);

struct DesktopSettingsState {
  bool enabled = false;    // the state is not Off
  bool available = false;  // STAAD.Pro is installed
  std::string line;
  std::optional<std::string> detail;
  friend bool operator==(const DesktopSettingsState&, const DesktopSettingsState&) = default;
};

DesktopSettingsState settings_state_of(const supervisor::BridgeState& state, bool staad_installed);
Json write_settings_state(const DesktopSettingsState& state);

}  // namespace orlix::bridge_tool
