/*
 * Pins the exact wording of the messages, one value for each kind and one name list for each form.
 */
#include "core/base/json_wording.hpp"

#include <gtest/gtest.h>

namespace orlix::base {
namespace {

TEST(JsonWording, NamesWhatWasFoundAndWhatWouldHaveBeenTaken) {
  using Json = nlohmann::ordered_json;
  // Parsing "7" stores an unsigned number and "-7" a signed one, so both integer cases are
  // covered.
  const std::pair<Json, std::string_view> found[] = {
      {Json(nullptr), "null"},
      {Json(true), "boolean `true`"},
      {Json("a\"b"), "string \"a\\\"b\""},
      {Json::parse("-7"), "integer `-7`"},
      {Json::parse("7"), "integer `7`"},
      {Json::parse("1.5"), "floating point `1.5`"},
      {Json::array(), "sequence"},
      {Json::object(), "map"},
  };
  for (const auto& [value, text] : found) EXPECT_EQ(describe_json_value(value), text);
  EXPECT_EQ(expected_names_text({"a"}), "`a`");
  EXPECT_EQ(expected_names_text({"a", "b"}), "`a` or `b`");
  EXPECT_EQ(expected_names_text({"a", "b", "c"}), "one of `a`, `b`, `c`");
}

}  // namespace
}  // namespace orlix::base
