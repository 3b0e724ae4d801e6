/*
 * Checks the generated rules in two ways: by their exact JSON shape, and by running their patterns
 * as std::regex over addresses that should and should not match. A second test covers the escaping
 * alone, comparing the output text and then matching each input against its own pattern.
 */
#include "core/tool/request_filter.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

namespace orlix::tool {
namespace {

constexpr std::string_view kOrigin = "orlix-tool-00112233445566778899aabbccddeeff://localhost";

TEST(ToolRequestFilter, BlocksEverythingThenLetsOnlyThePageAndTheOriginsBlobsThroughCaseSensitively) {
  const auto rules = nlohmann::ordered_json::parse(tool_request_filter_rules(kOrigin));
  ASSERT_TRUE(rules.is_array());
  ASSERT_EQ(rules.size(), 3u);
  // Comparing the dumped text also fixes the key order and shows that the block rule has no
  // case-sensitivity key.
  EXPECT_EQ(rules[0].dump(), R"({"trigger":{"url-filter":".*"},"action":{"type":"block"}})");
  for (const std::size_t i : {1u, 2u}) {
    EXPECT_EQ(rules[i]["action"].dump(), R"({"type":"ignore-previous-rules"})");
    EXPECT_EQ(rules[i]["trigger"]["url-filter-is-case-sensitive"], true);
    // Two keys mean the pattern and the case flag, so an extra trigger condition would fail here.
    EXPECT_EQ(rules[i]["trigger"].size(), 2u);
  }

  // The exceptions read as the engine reads them (a case-sensitive search).
  const std::regex page(rules[1]["trigger"]["url-filter"].get<std::string>());
  const std::regex blob(rules[2]["trigger"]["url-filter"].get<std::string>());
  const std::string origin(kOrigin);
  struct Case {
    std::string url;
    bool page;
    bool blob;
  };
  // Each row gives an address and whether the page and blob patterns should match it. The near
  // misses test one part each: "?x=1" the closing "$", "toolxhtml" the escaped dot, the leading
  // "x" the "^", and "blob:" plus the bare origin the final slash.
  const Case cases[] = {
      {origin + "/tool.html", true, false},
      {origin + "/tool.html?x=1", false, false},
      {origin + "/tool.html#top", false, false},
      {origin + "/TOOL.html", false, false},
      {origin + "/toolxhtml", false, false},
      {origin + "/tool.html/", false, false},
      {origin + "/favicon.ico", false, false},
      {"x" + origin + "/tool.html", false, false},
      {"blob:" + origin + "/1b4e28ba-2fa1-11d2-883f-0016d3cca427", false, true},
      {"blob:" + origin, false, false},
      {"BLOB:" + origin + "/1b4e28ba", false, false},
      {"blob:orlix-tool-ffffffffffffffffffffffffffffffff://localhost/1b4e28ba", false, false},
      {"blob:http://127.0.0.1:8080/1b4e28ba", false, false},
      {"http://127.0.0.1:8080/tool.html", false, false},
  };
  for (const Case& c : cases) {
    // regex_search accepts a match at any position, so only the anchors inside the pattern can
    // reject surrounding text; regex_match would hide a missing one.
    EXPECT_EQ(std::regex_search(c.url, page), c.page) << c.url;
    EXPECT_EQ(std::regex_search(c.url, blob), c.blob) << c.url;
  }
}

TEST(ToolRequestFilter, PatternCharactersOfAnOriginAreEscapedAndNothingElse) {
  struct Case {
    std::string_view text;
    std::string_view pattern;
  };
  const Case cases[] = {
      {"orlix-tool-ab://localhost", "orlix-tool-ab://localhost"},
      {"https://a.localhost", "https://a\\.localhost"},
      {"a^b$c*d+e?f", "a\\^b\\$c\\*d\\+e\\?f"},
      {"(x)[y]{z}|w\\", "\\(x\\)\\[y\\]\\{z\\}\\|w\\\\"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_filter_pattern(c.text), c.pattern) << c.text;
    const std::regex exact("^" + escape_filter_pattern(c.text) + "$");
    EXPECT_TRUE(std::regex_search(std::string(c.text), exact)) << c.text;
  }
  // An unescaped dot would match the "X", so this fails if escaping is lost.
  const std::regex dotted("^" + escape_filter_pattern("https://a.localhost") + "$");
  EXPECT_FALSE(std::regex_search(std::string("https://aXlocalhost"), dotted));
}

}  // namespace
}  // namespace orlix::tool
