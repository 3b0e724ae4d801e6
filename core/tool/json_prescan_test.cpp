#include "core/tool/json_prescan.hpp"

#include <string>

#include <gtest/gtest.h>

namespace orlix::tool {
namespace {

struct Limits {
  std::uint64_t depth = 8;
  std::uint64_t values = 100;
  std::uint64_t string_bytes = 10;
};

std::expected<std::uint64_t, ToolError> scan(std::string_view text, Limits l = {}) {
  return prescan_tool_json(text, l.depth, l.values, l.string_bytes);
}

TEST(PrescanToolJson, CountsValues) {
  struct Case {
    std::string text;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"  \r\n\t", 0},
      {"1", 1},
      {"[]", 1},
      {"{\"a\":1}", 3},           // object, key, value
      {"[1,[2,3],{}]", 6},
      {"{\"a\":[true,null]}", 5},
      {"1 2 3", 3},                // grammar is the reader's business
      {"1\"a\"", 1},               // a scalar runs to the next separator
      {"[1:2]", 2},                // ':' is skipped, so this is "1" then "2"... within []
      {"\"a\\\"b\"", 1},
      {"\"\\\\\"", 1},
  };
  for (const Case& c : cases) {
    const auto got = scan(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(PrescanToolJson, Refusals) {
  struct Case {
    std::string text;
    Limits limits;
    ToolError want;
  };
  const std::string ten(10, 'x');
  const Case cases[] = {
      {"]", {}, ToolError::Json},
      {"[1]]", {}, ToolError::Json},
      {"[", {}, ToolError::Json},
      {"{\"a\":[1}", {}, ToolError::Json},  // brackets are only counted, not matched
      {"\"open", {}, ToolError::Json},
      {"\"ends in backslash\\\"", {}, ToolError::Json},
      {"\"bad \\x escape\"", {}, ToolError::Json},
      {"\"lone \\ud800 surrogate\"", {.string_bytes = 100}, ToolError::Json},
      {"\"lone \\udc00 low\"", {.string_bytes = 100}, ToolError::Json},
      {"\"control \x01\"", {.string_bytes = 100}, ToolError::Json},
      {"\"bad utf8 \xFF\"", {.string_bytes = 100}, ToolError::Json},
      {"\"short \\u12\"", {.string_bytes = 100}, ToolError::Json},
      {"[[[[[[[[[1]]]]]]]]]", {}, ToolError::JsonLimit},
      {"[1,2,3]", {.values = 3}, ToolError::JsonLimit},
      {"\"" + ten + "x\"", {}, ToolError::JsonLimit},
      {"{\"" + ten + "x\":1}", {}, ToolError::JsonLimit},  // keys too
      // Raw length bound: more than 6 * 10 + 2 content bytes, even unclosed.
      {"\"" + std::string(63, 'x'), {}, ToolError::JsonLimit},
      {"\"" + std::string(62, 'x'), {}, ToolError::Json},
      // Decoded length: "\u00e9" is 2 bytes, six of them are 12.
      {"\"\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\"", {}, ToolError::JsonLimit},
      // A decoding fault is reported before the decoded length.
      {"\"" + std::string(20, 'x') + "\\q\"", {}, ToolError::Json},
  };
  for (const Case& c : cases) {
    const auto got = scan(c.text, c.limits);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error(), c.want) << c.text;
  }
}

TEST(PrescanToolJson, LimitsAreInclusive) {
  EXPECT_EQ(scan("[[[[[[[[1]]]]]]]]").value_or(0), 9U);  // eight levels
  EXPECT_EQ(scan("[1,2]", {.values = 3}).value_or(0), 3U);
  EXPECT_EQ(scan("\"" + std::string(10, 'x') + "\"").value_or(0), 1U);
  EXPECT_EQ(scan("\"\\ud83d\\ude00\\u00e9\\n\\/\"").value_or(0), 1U);  // 4 + 2 + 1 + 1 bytes
  EXPECT_EQ(scan("\"\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\"").value_or(0), 1U);  // 10 bytes
}

}  // namespace
}  // namespace orlix::tool
