#pragma once
// How the readers of outside JSON name what they refuse, in one wording for
// every request reader: a value as "string \"x\"", "integer `1`",
// "floating point `1.5`", "boolean `true`", "null", "sequence" or "map", and
// a list of names as "`a`, `b`, `c`". expected_names_text is the phrase after
// "expected": "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
// Pure functions; any thread.
//
// Usage:
//   return fail("invalid type: " + describe_json_value(v) + ", expected a string");
//   return fail("unknown field `x`, expected one of " + backquoted_list(names));
//   return fail("unknown field `x`, expected " + expected_names_text({"enabled"}));

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orlix::base {

std::string describe_json_value(const nlohmann::ordered_json& value);

std::string backquoted_list(std::span<const std::string_view> names);

std::string expected_names_text(std::initializer_list<std::string_view> names);

}  // namespace orlix::base
