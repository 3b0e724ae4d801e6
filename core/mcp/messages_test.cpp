/*
 * Checks the messages byte for byte as they go to the bridge, from the builders through
 * message_line, so a changed member order or an added space fails. A second test looks into the
 * built tree to see what a tool call does with arguments that are not an object.
 */
#include "core/mcp/messages.hpp"

#include <gtest/gtest.h>

namespace orlix::mcp {
namespace {

TEST(Messages, TheFiveLinesAreExact) {
  EXPECT_EQ(message_line(initialize_request(ORLIX_PACKAGE_VERSION)),
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2026-07-28",)"
            R"("capabilities":{},"clientInfo":{"name":"orlix-desktop","version":")" ORLIX_PACKAGE_VERSION
            "\"}}}\n");
  EXPECT_EQ(message_line(initialized_notification()),
            "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
  EXPECT_EQ(message_line(model_info_request(2)),
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_model_info","arguments":{}}})"
            "\n");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; it comes out whole only if the id
  // stays an integer throughout.
  EXPECT_EQ(message_line(tools_list_request(9007199254740993)),
            R"({"jsonrpc":"2.0","id":9007199254740993,"method":"tools/list","params":{}})"
            "\n");
  const Json arguments = Json::parse(R"({"z":1,"a":["x"],"m":{"b":null,"a":"é"}})");
  EXPECT_EQ(message_line(tools_call_request(4, "read \"nodes\"", &arguments)),
            R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"read \"nodes\"",)"
            R"("arguments":{"z":1,"a":["x"],"m":{"b":null,"a":"é"}}}})"
            "\n");
}

TEST(Messages, ACallSendsAnEmptyObjectForAnythingButAnObject) {
  // "null" here is a Json value that holds null, reached through a valid pointer; the null pointer
  // is tried separately below.
  for (const char* given : {"[1]", "\"text\"", "3", "true", "null"}) {
    const Json value = Json::parse(given);
    EXPECT_EQ(tools_call_request(5, "", &value)["params"]["arguments"], Json::object()) << given;
  }
  const Json call = tools_call_request(5, "", nullptr);
  EXPECT_EQ(call["params"]["arguments"], Json::object());
  EXPECT_EQ(call["params"]["name"], "");  // the empty name is a name
}

}  // namespace
}  // namespace orlix::mcp
