#pragma once
// The byte-level half of the strict JSON reader: white space, strings,
// numbers and literals read straight from the text. Each scan starts at the
// first byte of its token and returns the offset just past it, or the fault
// that stopped it: the offset of the byte that broke the token
// (text.size() when the text ended first) and an English message.
//   - Strings: the usual escapes, \uXXXX with surrogate pairs joined, a
//     lone escaped surrogate refused, raw bytes below 0x20 refused. Bytes
//     from 0x80 up are copied as they are: the caller checks UTF-8 first.
//   - Numbers: the JSON grammar exactly ("01" is the number 0 followed by
//     more text, "1." is a fault); digits only give an unsigned value, a
//     minus with digits only a signed one, and either one that does not
//     fit 64 bits, or a fraction or exponent, a double read correctly
//     rounded whatever the locale. Overflow gives an infinite double
//     (the caller refuses it), underflow zero or the denormal.
//   - unexpected_token_at: where a reader that met a token it cannot use
//     at `at` reports it: the token's last byte, or the fault inside it.
// Pure functions; any thread.
//
// Usage:
//   std::string name;
//   auto end = json::scan_string(text, at, &name);   // at: the opening quote
//   if (!end) return refuse(end.error().offset, end.error().message);

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orlix::base::json {

struct ScanFault {
  std::size_t offset;
  std::string message;
};

template <class T>
using Scanned = std::expected<T, ScanFault>;

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// The offset of the first ill-formed UTF-8 sequence, if any.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

// `at` is the opening quote. The decoded text is appended to `out` unless
// it is null (the string is then only checked).
Scanned<std::size_t> scan_string(std::string_view text, std::size_t at, std::string* out);

struct Number {
  enum class Type { unsigned_integer, signed_integer, floating };
  std::size_t end = 0;
  Type type = Type::unsigned_integer;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
};

// `at` is the minus sign or the first digit.
Scanned<Number> scan_number(std::string_view text, std::size_t at);

// `at` is the first letter of `word` ("true", "false" or "null").
Scanned<std::size_t> scan_literal(std::string_view text, std::size_t at, std::string_view word);

std::size_t unexpected_token_at(std::string_view text, std::size_t at);

}  // namespace orlix::base::json
