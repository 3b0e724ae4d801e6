/*
 * Feeds literal reply lines to the readers and compares the outcome with a table of expected
 * values or error kinds. The matching of ids comes first, then model info, the two tool listings
 * and call results. The cases sit mostly at the borders: wrong types, missing members, and numbers
 * that would match only after a careless conversion. On a mismatch the line or the name of the
 * case is printed.
 */
#include "core/mcp/replies.hpp"

#include <gtest/gtest.h>

namespace orlix::mcp {
namespace {

using Kind = BridgeReadError::Kind;

TEST(Replies, OnlyAnIntegerIdEqualToTheRequestsMatches) {
  struct Case {
    std::string_view line;
    std::int64_t id;
    bool want;
  };
  // Some of these would match under a looser reading. 9223372036854775808 is 2^63 and wraps to the
  // lowest signed value, which is the id asked for; 18446744073709551619 is 2^64 + 3 and wraps to
  // 3; 3.0 and 3e0 equal 3 as numbers. The last line fails for its ill-formed UTF-8 although its
  // id is right.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":3,"result":{}})", 3, true},
      {R"({"id":3})", 3, true},
      {R"({"id":-3})", -3, true},
      {R"({"id":9223372036854775807})", 9223372036854775807, true},
      {R"({"id":9223372036854775808})", -9223372036854775807 - 1, false},  // beyond 64 signed bits
      {R"({"id":18446744073709551619})", 3, false},
      {R"({"id":3.0})", 3, false},
      {R"({"id":3e0})", 3, false},
      {R"({"id":"3"})", 3, false},
      {R"({"id":4})", 3, false},
      {R"({"jsonrpc":"2.0","method":"notifications/progress"})", 3, false},
      {R"({"id":3} trailing)", 3, false},
      {R"({"id":3}{"id":3})", 3, false},
      {R"({"id":3,"id":3})", 3, false},  // the strict reader refuses a name twice
      {R"([{"id":3}])", 3, false},
      {"bridge: looking at STAAD.Pro", 3, false},
      {"", 3, false},
      {"{\"id\":3,\"text\":\"\xFF\"}", 3, false},
  };
  for (const Case& c : cases) EXPECT_EQ(reply_matches(c.line, c.id), c.want) << c.line;

  // Nesting beyond 256 does not parse.
  const std::string deep_ok = R"({"id":3,"x":)" + std::string(255, '[') + std::string(255, ']') + "}";
  // The outer object is one level itself: with 255 arrays the nesting is 256 and passes, with 256
  // arrays it is 257 and fails.
  const std::string too_deep = R"({"id":3,"x":)" + std::string(256, '[') + std::string(256, ']') + "}";
  EXPECT_TRUE(reply_matches(deep_ok, 3));
  EXPECT_FALSE(reply_matches(too_deep, 3));
}

// items is the JSON for "content" as it stands, array or not. extra lands behind it inside
// "result", so it has to begin with a comma.
std::string text_reply(std::string_view items, std::string_view extra = "") {
  return R"({"jsonrpc":"2.0","id":2,"result":{"content":)" + std::string(items) + std::string(extra) + "}}";
}

TEST(Replies, ModelInfoReader) {
  // The backslashes belong to the value: this text is placed inside a JSON string, and its quotes
  // have to be escaped there. The spaces around a.std show that the file name is not trimmed.
  const std::string model = R"({\"model\":{\"file\":\" a.std \"},\"staadVersion\":\"2024\"})";
  struct Case {
    std::string name;
    std::string line;
    ReadResult<ModelInfo> want;
  };
  // Each expected value is a full ReadResult, so an error is compared by kind and by message. In
  // the case of two text items the first holds {}, and the good model in the second must not
  // rescue it. With "isError":"true" the flag is a string, so the model is read as usual.
  const std::vector<Case> cases = {
      {"a model, untrimmed", text_reply(R"([{"type":"text","text":")" + model + R"("}])"),
       ModelInfo{" a.std ", "2024"}},
      {"an image item before the text",
       text_reply(R"([{"type":"image","data":"x"},{"type":"text","text":")" + model + R"("}])"),
       ModelInfo{" a.std ", "2024"}},
      {"the first text item decides",
       text_reply(R"([{"type":"text","text":"{}"},{"type":"text","text":")" + model + R"("}])"),
       std::unexpected(BridgeReadError{Kind::missing_model, ""})},
      {"text that is not JSON", text_reply(R"([{"type":"text","text":"not json"}])"),
       std::unexpected(BridgeReadError{Kind::unreadable, ""})},
      {"error and result: the error", R"({"id":2,"result":{},"error":{"code":1,"message":"busy"}})",
       std::unexpected(BridgeReadError{Kind::refused, "busy"})},
      {"an empty error message", R"({"id":2,"error":{"message":""}})",
       std::unexpected(BridgeReadError{Kind::refused, ""})},
      {"an error without a message", R"({"id":2,"error":"no"})",
       std::unexpected(BridgeReadError{Kind::refused, "the bridge refused the request"})},
      {"isError with a message",
       text_reply(R"([{"type":"text","text":"{\"message\":\"no STAAD\"}"}])", R"(,"isError":true)"),
       std::unexpected(BridgeReadError{Kind::read_refused, "no STAAD"})},
      {"isError with an empty object", text_reply(R"([{"type":"text","text":"{}"}])", R"(,"isError":true)"),
       std::unexpected(BridgeReadError{Kind::read_refused, "the bridge refused the read"})},
      {"isError as a string is no error",
       text_reply(R"([{"type":"text","text":")" + model + R"("}])", R"(,"isError":"true")"),
       ModelInfo{" a.std ", "2024"}},
      {"an empty file",
       text_reply(R"([{"type":"text","text":"{\"model\":{\"file\":\"\"},\"staadVersion\":\"1\"}"}])"),
       std::unexpected(BridgeReadError{Kind::missing_model, ""})},
      {"no result", R"({"id":2})", std::unexpected(BridgeReadError{Kind::unreadable, ""})},
      {"no text item", text_reply(R"([{"type":"image"}])"),
       std::unexpected(BridgeReadError{Kind::unreadable, ""})},
      {"content not an array", text_reply(R"({"type":"text"})"),
       std::unexpected(BridgeReadError{Kind::unreadable, ""})},
      {"text not a string", text_reply(R"([{"type":"text","text":{}}])"),
       std::unexpected(BridgeReadError{Kind::unreadable, ""})},
  };
  for (const Case& c : cases) EXPECT_EQ(read_model_info(c.line), c.want) << c.name;
  // The inner {} parses but has neither model nor version, which gives the text for missing_model;
  // the lone brace below does not parse at all.
  EXPECT_EQ(read_error_text(read_model_info(text_reply(R"([{"type":"text","text":"{}"}])")).error()),
            "the bridge answered without naming the open model");
  EXPECT_EQ(read_error_text(read_model_info("{").error()),
            "the bridge answered something this shell could not read");
}

TEST(Replies, CensusAndToolListings) {
  // One listing for both readers. "b" is complete, "a" has no inputSchema, and "c" has a number as
  // description and an array as properties. The census takes all three, the last two without
  // arguments; the bridge listing takes "b" and "c".
  const std::string tools =
      R"({"id":2,"result":{"tools":[)"
      R"({"name":"b","description":"B","inputSchema":{"properties":{"nodes":{},"case":{}}}},)"
      R"({"name":"a"},)"
      R"({"name":"c","description":7,"inputSchema":{"properties":[]}}]}})";
  auto census = read_census_tools(tools);
  ASSERT_TRUE(census);
  EXPECT_EQ(*census, (std::vector<CensusTool>{{"b", {"nodes", "case"}}, {"a", {}}, {"c", {}}}));
  auto listed = read_bridge_tools(tools);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);  // "a" has no schema
  EXPECT_EQ((*listed)[0].name, "b");
  EXPECT_EQ((*listed)[0].description, "B");
  // "nodes" stays before "case", so the schema keeps the order received rather than a sorted one.
  EXPECT_EQ((*listed)[0].input_schema.dump(), R"({"properties":{"nodes":{},"case":{}}})");
  EXPECT_EQ((*listed)[1].description, "");

  struct Case {
    std::string_view line;
    Kind census;
    std::optional<Kind> listing;  // nothing: the listing reads
  };
  // Both readers get each line. They part on the second one, where a tool without a name ends the
  // census while the listing keeps "a". In the last one the name is a number, which counts as no
  // name, so the listing ends up empty.
  const Case failing[] = {
      {R"({"id":2,"result":{"tools":[]}})", Kind::missing_model, Kind::missing_model},
      {R"({"id":2,"result":{"tools":[{"name":"a","inputSchema":{}},{"title":"x"}]}})", Kind::missing_model,
       std::nullopt},  // the census drops all; the listing has "a"
      {R"({"id":2,"result":{"tools":{}}})", Kind::unreadable, Kind::unreadable},
      {R"({"id":2,"result":{}})", Kind::unreadable, Kind::unreadable},
      {R"({"id":2})", Kind::unreadable, Kind::unreadable},
      {R"({"id":2,"error":{"message":"m"}})", Kind::refused, Kind::refused},
      {R"({"id":2,"result":{"tools":[{"name":1,"inputSchema":{}}]}})", Kind::missing_model, Kind::missing_model},
  };
  for (const Case& c : failing) {
    auto census_read = read_census_tools(c.line);
    ASSERT_FALSE(census_read) << c.line;
    EXPECT_EQ(census_read.error().kind, c.census) << c.line;
    auto listing = read_bridge_tools(c.line);
    // A listing that succeeds becomes nullopt, so success and the error kinds compare in one
    // expression.
    EXPECT_EQ(listing ? std::nullopt : std::optional(listing.error().kind), c.listing) << c.line;
  }
}

TEST(Replies, CallResults) {
  struct Case {
    std::string_view line;
    ReadResult<CallOutcome> want;
  };
  // The first case joins "a" and "b" across an image item without text and takes the item of type
  // "other" too, as the type is not looked at here. In the fourth, the bare string "t" is no
  // object and is skipped, while the empty text counts as a piece, hence the leading line feed. An
  // empty text on its own leaves nothing to show and is missing_model. The number 1 for isError is
  // not the boolean, so ok stays true.
  const Case cases[] = {
      {R"({"id":2,"result":{"content":[{"type":"text","text":"a"},{"type":"image"},{"type":"other","text":"b"}]}})",
       CallOutcome{"a\nb", true}},
      {R"({"id":2,"result":{"content":[{"type":"text","text":"bad"}],"isError":true}})",
       CallOutcome{"bad", false}},
      {R"({"id":2,"result":{"content":[{"type":"text","text":"x"}],"isError":1}})", CallOutcome{"x", true}},
      {R"({"id":2,"result":{"content":["t",{"text":""},{"text":"y"}]}})", CallOutcome{"\ny", true}},
      {R"({"id":2,"result":{}})", std::unexpected(BridgeReadError{Kind::missing_model, ""})},
      {R"({"id":2,"result":{"content":[{"type":"image"}]}})",
       std::unexpected(BridgeReadError{Kind::missing_model, ""})},
      {R"({"id":2,"result":{"content":[{"text":""}]}})",
       std::unexpected(BridgeReadError{Kind::missing_model, ""})},
      {R"({"id":2})", std::unexpected(BridgeReadError{Kind::unreadable, ""})},
      {R"({"id":2,"error":{"code":-1,"message":"no such tool"}})",
       std::unexpected(BridgeReadError{Kind::refused, "no such tool"})},
  };
  for (const Case& c : cases) EXPECT_EQ(read_call_result(c.line), c.want) << c.line;
}

}  // namespace
}  // namespace orlix::mcp
