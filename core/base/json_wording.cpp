/*
 * Words JSON values and name lists for refusal messages. read_json_u64 builds both of its refusals
 * on describe_json_value, and expected_names_text falls back on backquoted_list except for two
 * names.
 */
#include "core/base/json_wording.hpp"

namespace orlix::base {

std::string describe_json_value(const nlohmann::ordered_json& value) {
  using Json = nlohmann::ordered_json;
  // A string read from bytes that were not UTF-8 must still be nameable.
  const auto shown = [&] { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + shown() + "`";
    case Json::value_t::string: return "string " + shown();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + shown() + "`";
    case Json::value_t::number_float: return "floating point `" + shown() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string backquoted_list(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view name : names) {
    // Even an empty name adds two backquotes, so `out` is empty only before the first name.
    if (!out.empty()) out += ", ";
    out += '`';
    out += name;
    out += '`';
  }
  return out;
}

std::string expected_names_text(std::initializer_list<std::string_view> names) {
  // Two names join with "or" and no "one of"; an empty list falls through and gives an empty text.
  if (names.size() == 2)
    return "`" + std::string(*names.begin()) + "` or `" + std::string(*(names.begin() + 1)) + "`";
  const std::span<const std::string_view> listed(names.begin(), names.size());
  return (names.size() > 2 ? "one of " : "") + backquoted_list(listed);
}

Result<std::uint64_t> read_json_u64(const nlohmann::ordered_json& value) {
  // Must come first: is_number_integer() is also true for unsigned values. Past this line an
  // integer is a signed one.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // "-0" reads as a signed zero; it is still the number 0.
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) return 0;
  // A negative integer has the right type but a wrong value: -7 gives "invalid value: integer
  // `-7`, expected u64", while 1.5 gets "invalid type".
  if (value.is_number_integer()) return fail("invalid value: " + describe_json_value(value) + ", expected u64");
  return fail("invalid type: " + describe_json_value(value) + ", expected u64");
}

}  // namespace orlix::base
