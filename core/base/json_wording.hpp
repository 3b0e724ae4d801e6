#pragma once
// How the readers of outside JSON name what they refuse, in one wording for
// every request reader: a value as "string \"x\"", "integer `1`",
// "floating point `1.5`", "boolean `true`", "null", "sequence" or "map", and
// a list of names as "`a`, `b`, `c`". expected_names_text is the phrase after
// "expected": "`a`", "`a` or `b`", "one of `a`, `b`, `c`". read_json_u64 reads
// a JSON integer from 0 to 2^64-1 ("-0" is 0), refusing a sign, fraction,
// exponent, string or null with its reason.
// Pure functions; any thread.
//
// Usage:
//   return fail("invalid type: " + describe_json_value(v) + ", expected a string");
//   return fail("unknown field `x`, expected one of " + backquoted_list(names));
//   return fail("unknown field `x`, expected " + expected_names_text({"enabled"}));
//   ORLIX_TRY(auto id, read_json_u64(value));

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace orlix::base {

std::string describe_json_value(const nlohmann::ordered_json& value);

std::string backquoted_list(std::span<const std::string_view> names);

std::string expected_names_text(std::initializer_list<std::string_view> names);
Result<std::uint64_t> read_json_u64(const nlohmann::ordered_json& value);

}  // namespace orlix::base
