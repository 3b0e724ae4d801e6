#pragma once
// The words typed readers use when they refuse a JSON value, one style for
// every request reader (the style of serde, which page authors know):
//   - unexpected_json_text: what was found: "null", "boolean `true`",
//     "string \"x\"", "integer `7`", "floating point `1.5`", "sequence",
//     "map".
//   - expected_names_text: the names a reader would have taken, each in
//     grave accents: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
// Pure functions; any thread.
//
// Usage:
//   return fail("invalid type: " + unexpected_json_text(value) + ", expected a boolean");
//   return fail("unknown field `" + key + "`, expected " + expected_names_text(kFields));

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orlix::base {

std::string unexpected_json_text(const nlohmann::ordered_json& value);
std::string expected_names_text(std::initializer_list<std::string_view> names);

}  // namespace orlix::base
