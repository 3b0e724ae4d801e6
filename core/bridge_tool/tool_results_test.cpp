/*
 * Compares the answers as dumped text, so member order and escaping are checked along with the
 * values.
 */
#include "core/bridge_tool/tool_results.hpp"

#include <gtest/gtest.h>

namespace orlix::bridge_tool {
namespace {

TEST(ToolResults, TheFourShapesAndTheirSentences) {
  // The lengths guard the two sentences against an unnoticed edit, even where the other checks use
  // the constants themselves.
  EXPECT_EQ(kBridgeOffText.size(), 62u);
  EXPECT_EQ(kBridgeSilentText.size(), 84u);
  // Names and schema members run against the alphabet, b before a and z before a, so any sorting
  // on the way out would show.
  const std::vector<mcp::BridgeTool> tools = {
      {.name = "b",
       .description = "",
       .input_schema = Json::parse(R"({"type":"object","properties":{"z":{},"a":{}}})")},
      {.name = "a", .description = "A", .input_schema = Json::object()},
  };
  EXPECT_EQ(tools_on_json(tools).dump(),
            R"({"bridge":"on","tools":[{"name":"b","description":"","inputSchema":{"type":"object","properties":)"
            R"({"z":{},"a":{}}}},{"name":"a","description":"A","inputSchema":{}}]})");
  EXPECT_EQ(
      tools_off_json().dump(),
      R"({"bridge":"off","tools":[],"reason":"The STAAD bridge is off. Turn it on in Orlix Desktop settings."})");
  EXPECT_EQ(tools_silent_json()["reason"], kBridgeSilentText);
  // The line break in the text must leave as the two characters \n, as JSON requires.
  EXPECT_EQ(call_reply_json({.text = "a\nb", .ok = true}).dump(), R"({"ok":true,"text":"a\nb"})");
  EXPECT_EQ(call_failed_json(kBridgeOffText).dump(),
            R"({"ok":false,"text":"The STAAD bridge is off. Turn it on in Orlix Desktop settings."})");
}

}  // namespace
}  // namespace orlix::bridge_tool
