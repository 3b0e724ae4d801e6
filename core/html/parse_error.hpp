#pragma once
// The tokenizer-stage parse errors of the HTML standard, each with its
// standard code ("eof-in-tag", "unexpected-null-character", ...). The code
// text is what logs and conformance data use; the enum is what code branches on.
//
// Usage:
//   if (auto* e = std::get_if<html::ParseErrorToken>(&token))
//     std::fprintf(stderr, "html: %s\n", html::parse_error_code(e->error).data());
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orlix::html {

enum class ParseError : std::uint8_t {
  abrupt_closing_of_empty_comment,
  abrupt_doctype_public_identifier,
  abrupt_doctype_system_identifier,
  absence_of_digits_in_numeric_character_reference,
  cdata_in_html_content,
  character_reference_outside_unicode_range,
  control_character_in_input_stream,
  control_character_reference,
  duplicate_attribute,
  end_tag_with_attributes,
  end_tag_with_trailing_solidus,
  eof_before_tag_name,
  eof_in_cdata,
  eof_in_comment,
  eof_in_doctype,
  eof_in_script_html_comment_like_text,
  eof_in_tag,
  incorrectly_closed_comment,
  incorrectly_opened_comment,
  invalid_character_sequence_after_doctype_name,
  invalid_first_character_of_tag_name,
  missing_attribute_value,
  missing_doctype_name,
  missing_doctype_public_identifier,
  missing_doctype_system_identifier,
  missing_end_tag_name,
  missing_quote_before_doctype_public_identifier,
  missing_quote_before_doctype_system_identifier,
  missing_semicolon_after_character_reference,
  missing_whitespace_after_doctype_public_keyword,
  missing_whitespace_after_doctype_system_keyword,
  missing_whitespace_before_doctype_name,
  missing_whitespace_between_attributes,
  missing_whitespace_between_doctype_public_and_system_identifiers,
  nested_comment,
  noncharacter_character_reference,
  noncharacter_in_input_stream,
  null_character_reference,
  surrogate_character_reference,
  surrogate_in_input_stream,
  unexpected_character_after_doctype_system_identifier,
  unexpected_character_in_attribute_name,
  unexpected_character_in_unquoted_attribute_value,
  unexpected_equals_sign_before_attribute_name,
  unexpected_null_character,
  unexpected_question_mark_instead_of_tag_name,
  unexpected_solidus_in_tag,
  unknown_named_character_reference,
};

inline constexpr std::size_t kParseErrorCount =
    static_cast<std::size_t>(ParseError::unknown_named_character_reference) + 1;

// The standard's code for the error, e.g. "eof-in-tag".
std::string_view parse_error_code(ParseError error);

// The error whose code is `code`, or none.
std::optional<ParseError> parse_error_from_code(std::string_view code);

}  // namespace orlix::html
