#pragma once
// The `request` argument of desktop_settings, a DesktopSettingsRequest
// tagged by `operation`: "get_state", or "set_enabled" with a boolean
// `enabled`. Read strictly from the command's raw call text:
//   - "get_state" ignores every other key, repeated or not;
//   - "set_enabled" takes `enabled` and nothing else;
//   - a `request` or `operation` given twice, or a repeated name under
//     "set_enabled", is refused ("duplicate field `name`"), as is any text
//     the strict reader refuses.
// Refusals, in the words of the other request readers:
//   "invalid type: sequence, expected internally tagged enum",
//   "missing field `operation`", "invalid type: integer `1`, expected variant
//   identifier", "unknown variant `toggle`, expected `get_state` or
//   `set_enabled`", "missing field `enabled`", "invalid type: integer `1`,
//   expected a boolean", "unknown field `x`, expected `enabled`".
// They are reasons: the dispatcher wraps them into the framework's
// invalid-argument text for `request`.
// Pure functions; any thread.
//
// Usage:
//   ORLIX_TRY(auto request, read_settings_call_request(R"({"request":{"operation":"get_state"}})"));
//   if (request.set_enabled) set_bridge_enabled(app, *request.set_enabled);

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace orlix::shell {

struct DesktopSettingsRequest {
  std::optional<bool> set_enabled;  // nothing: "get_state"
  friend bool operator==(const DesktopSettingsRequest&, const DesktopSettingsRequest&) = default;
};

// From an already parsed value (a repeat it kept one copy of is not seen).
base::Result<DesktopSettingsRequest> read_settings_request(const nlohmann::ordered_json& value);

// From the raw call text, through the one strict reader.
base::Result<DesktopSettingsRequest> read_settings_call_request(std::string_view call_text);

}  // namespace orlix::shell
