/*
 * Reads the two arguments out of the call's raw text, tool first, so a call with both at fault is
 * refused for its tool. Each goes through the same helper, which sorts a member into absent,
 * usable or faulty before any type check is made.
 */
#include "core/bridge_tool/tool_call_request.hpp"

#include <vector>

#include "core/base/json_wording.hpp"
#include "core/base/strict_json.hpp"

namespace orlix::bridge_tool {
namespace {

using Json = nlohmann::ordered_json;

std::unexpected<CallFault> fault(std::string_view key, std::string reason) {
  return std::unexpected(CallFault{std::string(key), std::move(reason)});
}

// The one value of a member, nothing when it is absent or null.
std::expected<std::optional<Json>, CallFault> member(std::string_view call_text, std::string_view key) {
  // Repeats are counted on the raw text, before parsing.
  const std::vector<std::string_view> texts = base::object_member_texts(call_text, key);
  if (texts.size() > 1) return fault(key, "duplicate field `" + std::string(key) + "`");
  if (texts.empty()) return std::optional<Json>();
  auto value = base::parse_strict_json(texts.front());
  // The fault keeps the argument's key while the reason names the inner one:
  // {"arguments":{"x":{"k":1,"k":2}}} gives key "arguments" and reason "duplicate field `k`".
  if (!value && value.error().kind == base::JsonErrorKind::duplicate_key) {
    return fault(key, "duplicate field `" + value.error().key + "`");
  }
  if (!value) return fault(key, std::move(value.error().message));
  if (value->is_null()) return std::optional<Json>();
  return std::optional<Json>(std::move(*value));
}

}  // namespace

std::expected<BridgeToolCall, CallFault> read_bridge_tool_call(std::string_view call_text) {
  auto tool = member(call_text, "tool");
  if (!tool) return std::unexpected(std::move(tool.error()));
  BridgeToolCall call;
  // An empty string still counts as present here, so "" is kept as a name and does not become a
  // request for the list.
  if (*tool) {
    if (!(*tool)->is_string()) {
      return fault("tool", "invalid type: " + base::describe_json_value(**tool) + ", expected a string");
    }
    call.tool = (*tool)->get<std::string>();
  }
  auto arguments = member(call_text, "arguments");
  if (!arguments) return std::unexpected(std::move(arguments.error()));
  call.arguments = std::move(*arguments);
  return call;
}

}  // namespace orlix::bridge_tool
