#pragma once
// The lines this client writes to the bridge: MCP over JSON-RPC 2.0, one
// compact JSON object per line (no space between tokens, non-ASCII as
// UTF-8), ended by one line feed; members in the order below.
//   initialize_request        {"jsonrpc":"2.0","id":1,"method":"initialize","params":
//                               {"protocolVersion":"2026-07-28","capabilities":{},
//                                "clientInfo":{"name":"orlix-desktop","version":V}}}
//   initialized_notification  {"jsonrpc":"2.0","method":"notifications/initialized"}
//   model_info_request        {"jsonrpc":"2.0","id":N,"method":"tools/call","params":
//                               {"name":"get_model_info","arguments":{}}}
//   tools_list_request        {"jsonrpc":"2.0","id":N,"method":"tools/list","params":{}}
//   tools_call_request        {"jsonrpc":"2.0","id":N,"method":"tools/call","params":
//                               {"name":T,"arguments":A}}: A is a copy of the given
//                               object, {} for anything else (or nothing)
// Pure functions; any thread.
//
// Usage:
//   process.write(message_line(tools_call_request(7, "read_nodes", arguments)));

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orlix::mcp {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kProtocolVersion = "2026-07-28";
inline constexpr std::string_view kClientName = "orlix-desktop";
inline constexpr std::int64_t kHandshakeId = 1;

std::string message_line(const Json& message);

Json initialize_request(std::string_view program_version);
Json initialized_notification();
Json model_info_request(std::int64_t id);
Json tools_list_request(std::int64_t id);
Json tools_call_request(std::int64_t id, std::string_view tool, const Json* arguments);

}  // namespace orlix::mcp
