/*
 * Feeds raw call texts to read_bridge_tool_call and compares the whole result, either the parsed
 * call or the exact fault. Raw text matters because repeated members are part of what is tested.
 */
#include "core/bridge_tool/tool_call_request.hpp"

#include <gtest/gtest.h>

namespace orlix::bridge_tool {
namespace {

using Json = nlohmann::ordered_json;

TEST(ToolCallRequest, ReadsTheToolAndItsArgumentsStrictly) {
  struct Case {
    std::string_view raw;
    std::expected<BridgeToolCall, CallFault> want;
  };
  // The "other" member shows that unknown names are skipped. Two equal empty objects under
  // "arguments" are still refused: the repeat counts, not a difference in value.
  const Case cases[] = {
      {"{}", BridgeToolCall{}},
      {R"({"tool":null,"arguments":null})", BridgeToolCall{}},
      {R"({"tool":""})", BridgeToolCall{.tool = "", .arguments = std::nullopt}},
      {R"({"tool":"read_nodes","arguments":{"z":1,"a":2},"other":[1,1]})",
       BridgeToolCall{.tool = "read_nodes", .arguments = Json::parse(R"({"z":1,"a":2})")}},
      {R"({"arguments":[1,"x"]})", BridgeToolCall{.tool = std::nullopt, .arguments = Json::parse(R"([1,"x"])")}},
      {R"({"tool":7})", std::unexpected(CallFault{"tool", "invalid type: integer `7`, expected a string"})},
      {R"({"tool":"a","tool":"b"})", std::unexpected(CallFault{"tool", "duplicate field `tool`"})},
      {R"({"arguments":{},"arguments":{}})",
       std::unexpected(CallFault{"arguments", "duplicate field `arguments`"})},
      {R"({"arguments":{"x":{"k":1,"k":2}}})", std::unexpected(CallFault{"arguments", "duplicate field `k`"})},
  };
  // The raw text is printed on failure, since the rows have no names of their own.
  for (const Case& c : cases) EXPECT_EQ(read_bridge_tool_call(c.raw), c.want) << c.raw;
  // The parsed arguments keep their members in the order the page sent.
  EXPECT_EQ(read_bridge_tool_call(R"({"arguments":{"z":1,"a":2}})")->arguments->dump(), R"({"z":1,"a":2})");
}

}  // namespace
}  // namespace orlix::bridge_tool
