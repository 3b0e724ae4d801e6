/*
 * Translates parse errors to their standard codes and back through one array of strings. The enum
 * value is the array index in both directions, so the strings must stand in the exact order of the
 * enumerators: eof_in_tag has value 16 and "eof-in-tag" is entry 16. A new error needs its string
 * at the matching place, or the later entries shift.
 */
#include "core/html/parse_error.hpp"

#include <array>

namespace orlix::html {
namespace {

// In enum order.
constexpr std::array<std::string_view, kParseErrorCount> kCodes = {
    "abrupt-closing-of-empty-comment",
    "abrupt-doctype-public-identifier",
    "abrupt-doctype-system-identifier",
    "absence-of-digits-in-numeric-character-reference",
    "cdata-in-html-content",
    "character-reference-outside-unicode-range",
    "control-character-in-input-stream",
    "control-character-reference",
    "duplicate-attribute",
    "end-tag-with-attributes",
    "end-tag-with-trailing-solidus",
    "eof-before-tag-name",
    "eof-in-cdata",
    "eof-in-comment",
    "eof-in-doctype",
    "eof-in-script-html-comment-like-text",
    "eof-in-tag",
    "incorrectly-closed-comment",
    "incorrectly-opened-comment",
    "invalid-character-sequence-after-doctype-name",
    "invalid-first-character-of-tag-name",
    "missing-attribute-value",
    "missing-doctype-name",
    "missing-doctype-public-identifier",
    "missing-doctype-system-identifier",
    "missing-end-tag-name",
    "missing-quote-before-doctype-public-identifier",
    "missing-quote-before-doctype-system-identifier",
    "missing-semicolon-after-character-reference",
    "missing-whitespace-after-doctype-public-keyword",
    "missing-whitespace-after-doctype-system-keyword",
    "missing-whitespace-before-doctype-name",
    "missing-whitespace-between-attributes",
    "missing-whitespace-between-doctype-public-and-system-identifiers",
    "nested-comment",
    "noncharacter-character-reference",
    "noncharacter-in-input-stream",
    "null-character-reference",
    "surrogate-character-reference",
    "surrogate-in-input-stream",
    "unexpected-character-after-doctype-system-identifier",
    "unexpected-character-in-attribute-name",
    "unexpected-character-in-unquoted-attribute-value",
    "unexpected-equals-sign-before-attribute-name",
    "unexpected-null-character",
    "unexpected-question-mark-instead-of-tag-name",
    "unexpected-solidus-in-tag",
    "unknown-named-character-reference",
};

}  // namespace

// There is no range check: a value cast from an integer at or above kParseErrorCount would read
// past the array. The returned view refers to a string literal, so it stays valid for the whole
// run and is NUL-terminated.
std::string_view parse_error_code(ParseError error) {
  return kCodes[static_cast<std::size_t>(error)];
}

// A linear scan that compares whole strings with case, so "EOF-in-tag" or a mere prefix gives no
// result.
std::optional<ParseError> parse_error_from_code(std::string_view code) {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (kCodes[i] == code) return static_cast<ParseError>(i);
  }
  // An unknown code is an ordinary result for the caller to test, not an assertion.
  return std::nullopt;
}

}  // namespace orlix::html
