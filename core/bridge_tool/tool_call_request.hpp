#pragma once
// The arguments of desktop_call_bridge_tool, read strictly from the call's
// raw text: `tool` a string (absent or null: list the tools; "" is a tool
// name), `arguments` any JSON value (absent or null: none). Either given
// twice, or a name repeated anywhere inside `arguments`, is refused
// ("duplicate field `name`"); other members are ignored. A refusal names
// the argument at fault and the reason, which the dispatcher wraps into the
// framework's invalid-argument text.
// Pure function; any thread.
//
// Usage:
//   auto call = read_bridge_tool_call(R"({"tool":"read_nodes","arguments":{"nodes":"1 2"}})");
//   if (!call) reject(invalid_args_message("desktop_call_bridge_tool", call.error().key, call.error().reason));

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orlix::bridge_tool {

struct BridgeToolCall {
  std::optional<std::string> tool;
  std::optional<nlohmann::ordered_json> arguments;
  friend bool operator==(const BridgeToolCall&, const BridgeToolCall&) = default;
};

struct CallFault {
  std::string key;  // "tool" or "arguments"
  std::string reason;
  friend bool operator==(const CallFault&, const CallFault&) = default;
};

std::expected<BridgeToolCall, CallFault> read_bridge_tool_call(std::string_view call_text);

}  // namespace orlix::bridge_tool
