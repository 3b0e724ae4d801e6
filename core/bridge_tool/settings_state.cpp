/*
 * Flattens a BridgeState into the JSON the pages read: directly for the state event, and through
 * DesktopSettingsState for the settings answer. The object type keeps insertion order, so the
 * order of the assignments is the order of the keys in the text.
 */
#include "core/bridge_tool/settings_state.hpp"

namespace orlix::bridge_tool {
namespace {

// An absent text becomes an explicit null, so the key stays in the payload.
Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Json bridge_state_payload(const supervisor::BridgeState& state) {
  Json payload = Json::object();
  payload["line"] = state.line();
  payload["detail"] = text_or_null(state.detail());
  payload["link"] = text_or_null(state.link());
  payload["on"] = state.on();
  return payload;
}

DesktopSettingsState settings_state_of(const supervisor::BridgeState& state, bool staad_installed) {
  return {.enabled = state.on(), .available = staad_installed, .line = state.line(), .detail = state.detail()};
}

Json write_settings_state(const DesktopSettingsState& state) {
  Json out = Json::object();
  out["enabled"] = state.enabled;
  out["available"] = state.available;
  out["line"] = state.line;
  out["detail"] = text_or_null(state.detail);
  return out;
}

}  // namespace orlix::bridge_tool
