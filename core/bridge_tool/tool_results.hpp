#pragma once
// The answers of desktop_call_bridge_tool, members in this order:
//   tools_on_json       {"bridge":"on","tools":[{"name","description","inputSchema"}...]}
//   tools_off_json      {"bridge":"off","tools":[],"reason":kBridgeOffText}
//   tools_silent_json   {"bridge":"off","tools":[],"reason":kBridgeSilentText}
//   call_reply_json     {"ok":outcome.ok,"text":outcome.text}
//   call_failed_json    {"ok":false,"text":text}
// The schemas go out as the bridge sent them, members in the order received.
// Pure functions; any thread.
//
// Usage:
//   if (!state.running()) return tool ? call_failed_json(kBridgeOffText) : tools_off_json();

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/mcp/replies.hpp"

namespace orlix::bridge_tool {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kBridgeOffText =
    "The STAAD bridge is off. Turn it on in Orlix Desktop settings.";
inline constexpr std::string_view kBridgeSilentText =
    "The STAAD bridge did not answer. Turn it off and on again in Orlix Desktop settings.";

Json bridge_tools_json(const std::vector<mcp::BridgeTool>& tools);
Json tools_on_json(const std::vector<mcp::BridgeTool>& tools);
Json tools_off_json();
Json tools_silent_json();
Json call_reply_json(const mcp::CallOutcome& outcome);
Json call_failed_json(std::string_view text);

}  // namespace orlix::bridge_tool
