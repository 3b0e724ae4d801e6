/*
 * Builds the JSON answers for listing tools and for calling one. The three list answers share one
 * helper and the two call answers share call_reply_json, so a change of shape is made in one place
 * for each kind. Members are assigned in the order they must appear, because ordered_json keeps
 * insertion order.
 */
#include "core/bridge_tool/tool_results.hpp"

namespace orlix::bridge_tool {
namespace {

// Without a reason the member is left out entirely, not sent as null.
Json tools_answer(std::string_view bridge, Json tools, std::optional<std::string_view> reason) {
  Json answer = Json::object();
  answer["bridge"] = bridge;
  answer["tools"] = std::move(tools);
  if (reason) answer["reason"] = *reason;
  return answer;
}

}  // namespace

Json bridge_tools_json(const std::vector<mcp::BridgeTool>& tools) {
  // Starting from an array makes an empty list come out as [] and not as null.
  Json out = Json::array();
  for (const mcp::BridgeTool& tool : tools) {
    Json entry = Json::object();
    entry["name"] = tool.name;
    entry["description"] = tool.description;
    entry["inputSchema"] = tool.input_schema;
    out.push_back(std::move(entry));
  }
  return out;
}

Json tools_on_json(const std::vector<mcp::BridgeTool>& tools) {
  return tools_answer("on", bridge_tools_json(tools), std::nullopt);
}

Json tools_off_json() { return tools_answer("off", Json::array(), kBridgeOffText); }

Json tools_silent_json() { return tools_answer("off", Json::array(), kBridgeSilentText); }

Json call_reply_json(const mcp::CallOutcome& outcome) {
  Json answer = Json::object();
  answer["ok"] = outcome.ok;
  answer["text"] = outcome.text;
  return answer;
}

Json call_failed_json(std::string_view text) { return call_reply_json({.text = std::string(text), .ok = false}); }

}  // namespace orlix::bridge_tool
