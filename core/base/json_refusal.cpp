/*
 * Turns a parsed value, or a list of names, into the words of a refusal. Scalars are quoted as
 * JSON text, while arrays and objects are only named, so their size never reaches the message.
 */
#include "core/base/json_refusal.hpp"

namespace orlix::base {

std::string unexpected_json_text(const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default one would throw.
  const auto shown = [&] { return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace); };
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return "boolean `" + shown() + "`";
    case Type::string: return "string " + shown();
    case Type::number_integer:
    case Type::number_unsigned: return "integer `" + shown() + "`";
    case Type::number_float: return "floating point `" + shown() + "`";
    case Type::array: return "sequence";
    case Type::object: return "map";
    default: return "value";
  }
}

std::string expected_names_text(std::initializer_list<std::string_view> names) {
  // An empty list gives an empty string.
  std::string out = names.size() > 2 ? "one of " : "";
  std::size_t index = 0;
  for (std::string_view name : names) {
    if (index > 0) out += names.size() == 2 ? " or " : ", ";
    out += '`';
    out += name;
    out += '`';
    ++index;
  }
  return out;
}

}  // namespace orlix::base
