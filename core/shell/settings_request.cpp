/*
 * Turns a request into a DesktopSettingsRequest or a refusal text. The call-text reader cuts out
 * the `request` member, parses it strictly and passes the value on to read_settings_request, which
 * judges the fields. Only a repeated key leads to a second, lenient parse, because get_state
 * tolerates repeats that set_enabled must refuse.
 */
#include "core/shell/settings_request.hpp"

#include <string>

#include "core/base/call_arguments.hpp"
#include "core/base/json_wording.hpp"
#include "core/base/strict_json.hpp"

namespace orlix::shell {
namespace {

using Json = nlohmann::ordered_json;

std::unexpected<base::Error> invalid_type(const Json& value, std::string_view expected) {
  return base::fail("invalid type: " + base::describe_json_value(value) + ", expected " + std::string(expected));
}

}  // namespace

// The operation is settled before any other field is looked at, so {"x":1,"operation":"toggle"} is
// refused for its variant and not for x.
base::Result<DesktopSettingsRequest> read_settings_request(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "internally tagged enum");
  const auto operation = value.find("operation");
  if (operation == value.end()) return base::fail("missing field `operation`");
  if (!operation->is_string()) return invalid_type(*operation, "variant identifier");
  const std::string& name = operation->get_ref<const std::string&>();
  if (name == "get_state") return DesktopSettingsRequest{};
  if (name != "set_enabled") {
    return base::fail("unknown variant `" + name + "`, expected " +
                      base::expected_names_text({"get_state", "set_enabled"}));
  }
  // Still empty after the loop means that `enabled` never appeared; a false that was read counts
  // as present.
  std::optional<bool> enabled;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "operation") continue;
    if (it.key() != "enabled") {
      return base::fail("unknown field `" + it.key() + "`, expected " + base::expected_names_text({"enabled"}));
    }
    if (!it.value().is_boolean()) return invalid_type(it.value(), "a boolean");
    enabled = it.value().get<bool>();
  }
  if (!enabled) return base::fail("missing field `enabled`");
  return DesktopSettingsRequest{.set_enabled = enabled};
}

base::Result<DesktopSettingsRequest> read_settings_call_request(std::string_view call_text) {
  ORLIX_TRY(const std::string_view text, base::call_member_text(call_text, "request"));
  auto value = base::parse_strict_json(text);
  if (value) return read_settings_request(*value);
  if (value.error().kind != base::JsonErrorKind::duplicate_key)
    return base::fail(std::move(value.error().message));
  // "get_state" ignores the other keys, repeated or not; the lenient reader
  // keeps one copy of each, which is all it looks at.
  const std::string& key = value.error().key;
  // With exceptions turned off, a text that fails to parse gives a discarded value. That is no
  // object, so it falls through to the duplicate refusal.
  const Json lenient = Json::parse(text, nullptr, false);
  // A repeated `operation` is refused even if the copy kept says get_state.
  if (key != "operation" && lenient.is_object() && lenient.contains("operation") &&
      lenient["operation"] == "get_state") {
    return DesktopSettingsRequest{};
  }
  return base::fail("duplicate field `" + key + "`");
}

}  // namespace orlix::shell
