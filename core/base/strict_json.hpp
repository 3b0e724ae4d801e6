#pragma once
// The one strict JSON reader every outside document goes through (settings,
// tool and services manifests, MCP frames). It builds nlohmann::ordered_json
// (members keep their order) and refuses what a lenient reader lets by:
//   - a leading UTF-8 byte-order mark (byte_order_mark), any ill-formed
//     UTF-8 anywhere in the text (invalid_utf8);
//   - the same member name twice in one object, at any depth (duplicate_key);
//   - anything but space, tab, CR or LF after the value (trailing_text);
//   - comments, non-finite numbers (1e999), lone escaped surrogates and any
//     other grammar fault (syntax);
//   - the caller's limits, when set: nesting of arrays and objects deeper
//     than max_depth (a scalar is depth 0, `[1]` depth 1), more than
//     max_values values (every scalar, array and object counts one; member
//     names do not), a decoded string or member name longer than
//     max_string_bytes.
// Numbers keep how they were written: digits only give number_unsigned, a
// leading minus with digits only gives number_integer (so -0 is a signed
// 0), a fraction or exponent gives number_float. An integer too large for
// 64 bits is read as number_float, so a caller that wants an integer sees
// the wrong type and refuses it.
//
// Errors carry the rule that failed (callers map kinds to their own
// refusal codes), an English message, and the byte offset at which the
// fault was found (text.size() for a text that ends too early).
// Pure functions; any thread.
//
// Usage:
//   auto doc = parse_strict_json(text, {.max_depth = 128});
//   if (!doc) return map_kind(doc.error().kind);
//   constexpr std::string_view kNames[] = {"x", "y"};
//   ORLIX_TRY(auto members, read_record(*doc, kNames));   // members[0] is "x"
//   auto texts = object_member_texts(R"({"a":1,"a":[2]})", "a");   // "1", "[2]"

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace orlix::base {

enum class JsonErrorKind {
  syntax,
  invalid_utf8,
  byte_order_mark,
  trailing_text,
  duplicate_key,
  too_deep,
  too_many_values,
  string_too_long,
};

// A stable lower-case name for diagnostics and tests ("duplicate_key").
std::string_view json_error_kind_name(JsonErrorKind kind);

struct JsonError {
  JsonErrorKind kind;
  std::string message;
  std::size_t offset;
  // duplicate_key: the member name given twice, whole (the message clips it).
  std::string key{};
};

struct JsonLimits {
  std::optional<std::size_t> max_depth = std::nullopt;
  std::optional<std::size_t> max_values = std::nullopt;
  std::optional<std::size_t> max_string_bytes = std::nullopt;
};

std::expected<nlohmann::ordered_json, JsonError> parse_strict_json(std::string_view text,
                                                                   const JsonLimits& limits = {});

// The exact text of every top-level member named `key` of an object text,
// in order, names compared decoded ("tok\u0065n" is "token"). The object is
// read with the JSON grammar alone (a leading byte-order mark skipped, as
// lenient readers skip it; repeated names are what this is for, so they are
// all kept); values are not built. Empty when there is none, or when the
// text is not one JSON object.
std::vector<std::string_view> object_member_texts(std::string_view object_text, std::string_view key);

// A record given either as an object with exactly the named members (none
// missing, none extra) or as an array of exactly that many values in member
// order. The pointers, in member_names order, point into value.
Result<std::vector<const nlohmann::ordered_json*>> read_record(
    const nlohmann::ordered_json& value, std::span<const std::string_view> member_names);

}  // namespace orlix::base
