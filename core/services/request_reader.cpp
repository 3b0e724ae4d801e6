/*
 * Reads one request object member by member and turns the first thing wrong into a reason text.
 * Each look-up also records the name it asked for, and refuse_others compares the object's members
 * with those names. It therefore has to run after all the look-ups, or a member that is still to
 * be read counts as unknown.
 */
#include "core/services/request_reader.hpp"

#include <algorithm>
#include <span>

#include "core/base/json_wording.hpp"
#include "core/base/strict_json.hpp"

namespace orlix::services {
namespace {

using Json = nlohmann::ordered_json;

// A request is small; this bounds what a page can make the reader build.
constexpr std::size_t kMaxRequestDepth = 64;

}  // namespace

base::Result<Json> parse_request_text(std::string_view text) {
  auto value = base::parse_strict_json(text, {.max_depth = kMaxRequestDepth});
  if (!value) return base::fail(value.error().message);
  return std::move(*value);
}

ObjectReader::ObjectReader(const Json& value) : value_(value) {}

base::Result<void> ObjectReader::is_object() const {
  if (!value_.is_object()) return base::fail("invalid type: " + base::describe_json_value(value_) + ", expected a map");
  return {};
}

void ObjectReader::allow(std::string_view name) { known_.emplace_back(name); }

// The name is recorded before the look-up. A null member counts as present here, so
// required_string refuses it by type, not as missing, while optional_string takes null as absent.
base::Result<const Json*> ObjectReader::required(std::string_view name) {
  ORLIX_TRY_VOID(is_object());
  allow(name);
  const auto it = value_.find(std::string(name));
  if (it == value_.end()) return base::fail("missing field `" + std::string(name) + "`");
  // The pointer leads into the caller's value and lasts only as long as that value is alive and
  // unchanged.
  return &*it;
}

base::Result<std::string> ObjectReader::required_string(std::string_view name) {
  ORLIX_TRY(const Json* member, required(name));
  if (!member->is_string()) return base::fail("invalid type: " + base::describe_json_value(*member) + ", expected a string");
  return member->get<std::string>();
}

base::Result<std::optional<std::string>> ObjectReader::optional_string(std::string_view name) {
  ORLIX_TRY_VOID(is_object());
  allow(name);
  const auto it = value_.find(std::string(name));
  if (it == value_.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return base::fail("invalid type: " + base::describe_json_value(*it) + ", expected a string");
  return std::optional<std::string>(it->get<std::string>());
}

// Stops at the first unknown member in the order of the text: after asking for `a` and `b`, a
// request with `c` and `d` gets "unknown field `c`, expected one of `a`, `b`".
base::Result<void> ObjectReader::refuse_others() const {
  ORLIX_TRY_VOID(is_object());
  for (const auto& [name, member] : value_.items()) {
    if (std::find(known_.begin(), known_.end(), name) == known_.end()) {
      std::vector<std::string_view> expected;
      for (const std::string& k : known_) expected.push_back(k);
      return base::fail("unknown field `" + name + "`, expected one of " + base::backquoted_list(expected));
    }
  }
  return {};
}

std::unexpected<base::Error> unknown_variant(std::string_view given, std::initializer_list<std::string_view> expected) {
  return base::fail("unknown variant `" + std::string(given) + "`, expected one of " +
                    base::backquoted_list(std::span<const std::string_view>(expected.begin(), expected.size())));
}

}  // namespace orlix::services
