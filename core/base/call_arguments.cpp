/*
 * Reads one member in three layers, each built on the one before: find its raw text, parse that
 * text strictly, then check its type.
 */
#include "core/base/call_arguments.hpp"

#include <string>
#include <vector>

namespace orlix::base {

Result<std::string_view> call_member_text(std::string_view call_text, std::string_view key) {
  const std::vector<std::string_view> texts = object_member_texts(call_text, key);
  if (texts.empty()) return fail("missing field `" + std::string(key) + "`");
  if (texts.size() > 1) return fail("duplicate field `" + std::string(key) + "`");
  // The result is a view that owns no characters, so the text behind it must outlive it.
  return texts.front();
}

Result<nlohmann::ordered_json> read_call_member(std::string_view call_text, std::string_view key,
                                                const JsonLimits& limits) {
  ORLIX_TRY(const std::string_view text, call_member_text(call_text, key));
  auto value = parse_strict_json(text, limits);
  if (value) return std::move(*value);
  // The parser sees only this member's value, so the repeat lies inside it:
  // {"request":{"op":1,"op":2}} names `op`, not `request`.
  if (value.error().kind == JsonErrorKind::duplicate_key) return fail("duplicate field `" + value.error().key + "`");
  return fail(std::move(value.error().message));
}

Result<nlohmann::ordered_json> read_call_object(std::string_view call_text, std::string_view key,
                                                const JsonLimits& limits) {
  ORLIX_TRY(nlohmann::ordered_json value, read_call_member(call_text, key, limits));
  // Null, arrays and scalars can parse without error and are refused only here.
  if (!value.is_object()) return fail("expected an object");
  return value;
}

}  // namespace orlix::base
