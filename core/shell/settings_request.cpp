#include "core/shell/settings_request.hpp"

#include "core/base/call_arguments.hpp"

namespace orlix::shell {

base::Result<DesktopSettingsRequest> read_settings_request(const nlohmann::ordered_json& value) {
  if (!value.is_object() || !value.contains("operation")) return base::fail("missing field `operation`");
  if (value["operation"] == "get_state") return DesktopSettingsRequest{};
  if (value["operation"] == "set_enabled" && value.contains("enabled") && value["enabled"].is_boolean())
    return DesktopSettingsRequest{.set_enabled = value["enabled"].get<bool>()};
  return base::fail("unknown operation or missing `enabled`");
}

base::Result<DesktopSettingsRequest> read_settings_call_request(std::string_view call_text) {
  ORLIX_TRY(const nlohmann::ordered_json value, base::read_call_member(call_text, "request"));
  return read_settings_request(value);
}

}  // namespace orlix::shell
