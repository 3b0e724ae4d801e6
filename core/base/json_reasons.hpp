#pragma once
// The reasons a strict request reader gives when a value does not fit, in
// one wording for every command ("invalid type: string \"1\", expected
// u64", "unknown variant `x`, expected one of `a`, `b`"):
//   - json_value_description: how a refused value is named in a reason;
//   - backquoted_list: names as "`a`, `b`";
//   - read_json_u64: a JSON integer from 0 to 2^64-1 ("-0" is 0); a sign,
//     fraction, exponent, string or null is refused with its reason.
// Pure functions; any thread.
//
// Usage:
//   auto id = read_json_u64(value);
//   if (!id) return fault("rootId", id.error().message);
//   "unknown variant `" + name + "`, expected one of " + backquoted_list(kNames)

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace orlix::base {

std::string json_value_description(const nlohmann::ordered_json& value);

std::string backquoted_list(std::span<const std::string_view> names);

Result<std::uint64_t> read_json_u64(const nlohmann::ordered_json& value);

}  // namespace orlix::base
