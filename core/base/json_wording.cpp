#include "core/base/json_wording.hpp"

namespace orlix::base {

std::string describe_json_value(const nlohmann::ordered_json& value) {
  using Json = nlohmann::ordered_json;
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
    // A name that is not UTF-8 is still named, not thrown on.
    case Json::value_t::string: return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string backquoted_list(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += ", ";
    out += '`';
    out += name;
    out += '`';
  }
  return out;
}

Result<std::uint64_t> read_json_u64(const nlohmann::ordered_json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // "-0" reads as a signed zero; it is still the number 0.
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) return 0;
  if (value.is_number_integer()) return fail("invalid value: " + describe_json_value(value) + ", expected u64");
  return fail("invalid type: " + describe_json_value(value) + ", expected u64");
}

}  // namespace orlix::base
