#include "framework/ipc/args.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "core/base/strict_json.hpp"

namespace orlix::fw {

namespace {

const char* kind_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "nothing";
    default: return "a number";
  }
}

base::Error expected(const char* what, const Json& v) {
  return base::Error{std::string("expected ") + what + ", found " + kind_name(v)};
}

base::Result<Json> parse_object(const std::string& raw) {
  if (raw.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  Json parsed = Json::parse(raw, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return base::fail("the arguments are not valid JSON");
  if (!parsed.is_object()) return base::fail("the arguments are not a JSON object");
  return parsed;
}

}  // namespace

std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

Args::Args(std::string command, std::string raw_json)
    : command_(std::move(command)), raw_(std::move(raw_json)), object_(parse_object(raw_)) {}

base::Error Args::error(std::string_view key, std::string_view reason) const {
  return base::Error{invalid_args_message(command_, key, reason)};
}

base::Result<const Json*> Args::lookup(std::string_view key) const {
  if (!object_) return std::unexpected(error(key, object_.error().message));
  auto it = object_->find(key);
  if (it == object_->end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

bool Args::has(std::string_view key) const {
  auto v = lookup(key);
  return v && *v != nullptr && !(*v)->is_null();
}

std::optional<std::string> Args::repeated_member() const {
  // The strict reader is the one place repeats are found; a leading
  // byte-order mark, which the lenient reader above skips, is no repeat.
  std::string_view text = raw_;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto strict = base::parse_strict_json(text);
  if (strict || strict.error().kind != base::JsonErrorKind::duplicate_key) return std::nullopt;
  return strict.error().key;
}

base::Result<std::string> ArgReader<std::string>::read(const Json& v) {
  if (!v.is_string()) return std::unexpected(expected("a string", v));
  return v.get<std::string>();
}

base::Result<bool> ArgReader<bool>::read(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(expected("a boolean", v));
  return v.get<bool>();
}

base::Result<std::int64_t> ArgReader<std::int64_t>::read(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return base::fail("the number is out of range");
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) return base::fail("expected an integer, found a fraction");
  return std::unexpected(expected("an integer", v));
}

base::Result<std::uint64_t> ArgReader<std::uint64_t>::read(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) return base::fail("expected an unsigned integer, found a negative one");
  if (v.is_number_float()) return base::fail("expected an integer, found a fraction");
  return std::unexpected(expected("an unsigned integer", v));
}

base::Result<double> ArgReader<double>::read(const Json& v) {
  if (!v.is_number()) return std::unexpected(expected("a number", v));
  return v.get<double>();
}

base::Result<std::vector<std::string>> ArgReader<std::vector<std::string>>::read(const Json& v) {
  if (!v.is_array()) return std::unexpected(expected("an array of strings", v));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return base::fail("expected an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace orlix::fw
