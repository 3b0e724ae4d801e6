/*
 * Tests the table built into the program and the reader and matcher on small inputs. The built-in
 * table is checked row by row, then its last row is altered one field at a time to show that each
 * difference prevents a match. The reader tests cover both row forms, the accepted range of
 * numbers and the nesting limit.
 */
#include "core/tool/compatibility.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/tool/manifest_check.hpp"

namespace orlix::tool {
namespace {

constexpr std::string_view kEngine = "pyodide-314.0.3+sympy-1.14.0+pint-0.25.3+numpy-2.4.3";

TEST(CompiledInCompatibilityTable, ParsesToTheDeclaredRows) {
  const std::string_view text = tool_compatibility_table_text();
  // The exact length and the row count below are tied to the generated table, so adding a row
  // means updating both.
  EXPECT_EQ(text.size(), 23'672U);
  EXPECT_TRUE(text.ends_with("]\n"));
  const auto rows = parse_tool_compatibility_table(text);
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  ASSERT_EQ(rows->size(), 89U);
  for (std::size_t k = 0; k < rows->size(); ++k) {
    const Compatibility& row = (*rows)[k];
    EXPECT_EQ(row.containerVersion, 1);
    EXPECT_EQ(row.runnerVersion, "1.0.0");
    EXPECT_EQ(row.engineVersion, kEngine);
    EXPECT_TRUE(is_lower_hex_sha256(row.runnerBuildSha256));
    // All rows share one digest; only the schema version tells them apart.
    EXPECT_EQ(row.runnerBuildSha256, (*rows)[0].runnerBuildSha256);
    // Row 0 is the seed; after it the index is the middle number, so row 88, the last of 89, is
    // 0.88.0.
    EXPECT_EQ(row.schemaVersion, k == 0 ? "0.0.0-seed" : "0." + std::to_string(k) + ".0");
  }
}

TEST(CompiledInCompatibilityTable, Matching) {
  const auto rows = parse_tool_compatibility_table(tool_compatibility_table_text());
  ASSERT_TRUE(rows.has_value());
  const Compatibility base = rows->back();
  // The refused cases rely on this being the newest schema: 0.89.0 must lie just past the end of
  // the table.
  ASSERT_EQ(base.schemaVersion, "0.88.0");
  EXPECT_TRUE(is_tool_compatible(base, *rows));

  struct Case {
    const char* what;
    // A plain function pointer is enough since the lambdas below capture nothing.
    void (*change)(Compatibility&);
  };
  const Case refused[] = {
      {"next schema", [](Compatibility& c) { c.schemaVersion = "0.89.0"; }},
      {"two-part schema", [](Compatibility& c) { c.schemaVersion = "0.88"; }},
      {"container 2", [](Compatibility& c) { c.containerVersion = 2; }},
      {"runner", [](Compatibility& c) { c.runnerVersion = "1.0.0 "; }},
      {"engine", [](Compatibility& c) { c.engineVersion = "pyodide-314.0.3"; }},
      {"digest case",
       [](Compatibility& c) {
         // The table's digests are lower-case hex, as checked above, so a string of capital
         // letters can't equal one.
         c.runnerBuildSha256 = std::string(64, 'A');
       }},
  };
  for (const Case& c : refused) {
    // A fresh copy for each case keeps the changes from adding up, so a refusal is due to that one
    // field.
    Compatibility record = base;
    c.change(record);
    EXPECT_FALSE(is_tool_compatible(record, *rows)) << c.what;
  }
  // The same record matched the full table above, so only the empty table explains this refusal.
  EXPECT_FALSE(is_tool_compatible(base, {}));
}

TEST(CompatibilityMatching, DigestComparedAsExactBytes) {
  // Half letters, half zeros, 64 characters in all: upper-casing changes only the first 32, and
  // the other fields stay equal.
  Compatibility row{1, "0.1.0", "e", "1.0.0", std::string(32, 'a') + std::string(32, '0')};
  Compatibility upper = row;
  upper.runnerBuildSha256 = std::string(32, 'A') + std::string(32, '0');
  const std::vector<Compatibility> rows = {row};
  EXPECT_TRUE(is_tool_compatible(row, rows));
  EXPECT_FALSE(is_tool_compatible(upper, rows));
}

TEST(ParseToolCompatibilityTable, ReaderRules) {
  // The keys are deliberately out of declared order, with the runner before the engine and schema,
  // so reading by position would mix up the values.
  const std::string object =
      R"({"containerVersion":1,"runnerVersion":"1.0.0","runnerBuildSha256":"d",)"
      R"("engineVersion":"e","schemaVersion":"0.1.0"})";
  const std::string array = R"([1,"0.1.0","e","1.0.0","d"])";
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  };
  // The fraction 1.0 and the exponent 1e0 both equal 1 but are refused, because the reader goes by
  // how the number is written. 65535 and 65536 sit on either side of the limit.
  const Case cases[] = {
      {"object", "[" + object + "]", true},
      {"array form", "[" + array + "]", true},
      {"empty table", " [ ] \n", true},
      {"whitespace around", "\r\n\t [" + object + "] \n", true},
      {"escapes in strings", R"([[1,"0.1.0","\u0065","1.0.0","d"]])", true},
      {"sixth key", "[" + object.substr(0, object.size() - 1) + ",\"x\":1}]", false},
      {"missing key", R"([{"containerVersion":1}])", false},
      {"repeated key", "[" + object.substr(0, object.size() - 1) + R"(,"schemaVersion":"x"}])",
       false},
      {"array of four", R"([[1,"0.1.0","e","1.0.0"]])", false},
      {"array of six", R"([[1,"0.1.0","e","1.0.0","d","x"]])", false},
      {"container 65536", R"([[65536,"0.1.0","e","1.0.0","d"]])", false},
      {"container 65535", R"([[65535,"0.1.0","e","1.0.0","d"]])", true},
      {"container negative", R"([[-1,"0.1.0","e","1.0.0","d"]])", false},
      {"container fraction", R"([[1.0,"0.1.0","e","1.0.0","d"]])", false},
      {"container exponent", R"([[1e0,"0.1.0","e","1.0.0","d"]])", false},
      {"container text", R"([["1","0.1.0","e","1.0.0","d"]])", false},
      {"version a number", R"([[1,0.1,"e","1.0.0","d"]])", false},
      {"element a string", R"(["x"])", false},
      {"top level object", object, false},
      {"trailing characters", "[" + object + "] x", false},
      {"empty input", "", false},
      {"ends early", "[" + object, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_tool_compatibility_table(c.text).has_value(), c.ok) << c.what;
  }
  const auto from_object = parse_tool_compatibility_table("[" + object + "]");
  const auto from_array = parse_tool_compatibility_table("[" + array + "]");
  ASSERT_TRUE(from_object && from_array);
  // Equal rows show that both forms put each value in the same field; the loop above only shows
  // that they parse.
  EXPECT_EQ(*from_object, *from_array);
}

TEST(ParseToolCompatibilityTable, NestingBeyond128Levels) {
  // The table is level 1; 127 more levels inside an element still read (and
  // fail as a row), 128 more fail as JSON.
  const auto nested = [](int levels) {
    // The outer pair adds a level, so nested(127) is 128 deep and nested(128) is 129 deep.
    return "[" + std::string(levels, '[') + std::string(levels, ']') + "]";
  };
  const auto at_limit = parse_tool_compatibility_table(nested(127));
  const auto beyond = parse_tool_compatibility_table(nested(128));
  ASSERT_FALSE(at_limit.has_value());
  ASSERT_FALSE(beyond.has_value());
  // Both inputs fail, so the message has to show which stage refused them: at 128 levels the JSON
  // is read and the row is rejected for not having five values.
  EXPECT_EQ(at_limit.error().message.find("not valid JSON"), std::string::npos);
  EXPECT_NE(beyond.error().message.find("not valid JSON"), std::string::npos);
}

}  // namespace
}  // namespace orlix::tool
