/*
 * Scans single JSON tokens in place, by byte offset: a scanner starts at the token's first byte
 * and returns where the token ends, or a fault carrying the offset that broke the rule. The caller
 * picks the scanner by that first byte, which strings and literals do not check again. Strings are
 * copied in plain runs with escapes decoded between them; numbers are checked against the grammar
 * first and converted afterwards. String scanning lets bytes from 0x80 up through unchecked, so
 * UTF-8 validity is a separate pass, first_invalid_utf8. No state is kept between calls.
 */
#include "core/base/json_scanner.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/base/utf8.hpp"

namespace orlix::base::json {
namespace {

// Multiplying this by a byte value copies the byte into all eight positions, so kOnes * 0x20 is
// 0x2020202020202020.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Goes through memcpy because p may have any alignment; eight bytes must be readable from it.
std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::unexpected<ScanFault> fault(std::size_t offset, std::string message) {
  return std::unexpected(ScanFault{offset, std::move(message) + " at byte " + std::to_string(offset)});
}

// The first byte at or after `at` that ends a plain run of string text: a
// quote, a backslash or a control character. Eight bytes at a time: each
// mask flags its bytes exactly up to its first real hit (a borrow can only
// wrongly flag bytes above one), so the lowest flagged byte of the three
// is the answer.
std::size_t find_string_special(std::string_view text, std::size_t at) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= n; at += 8) {
      const std::uint64_t word = load8(p + at);
      // XOR makes a matching byte zero. Subtracting one from zero then sets its top bit, while 'a'
      // (0x61 ^ 0x22 = 0x43) becomes 0x42 and stays clear. The `& ~` terms drop bytes that already
      // had the top bit set, so UTF-8 bytes are not taken for hits.
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t backslash = word ^ (kOnes * '\\');
      const std::uint64_t hits =
          ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((word - kOnes * 0x20) & ~word);
      if ((hits & kHighBits) != 0) {
        // On a little-endian machine the first text byte is the lowest, so a lowest flag at bit 23
        // means byte 23 / 8 = 2 of the word.
        return at + static_cast<std::size_t>(std::countr_zero(hits & kHighBits)) / 8;
      }
    }
  }
  // Handles the last few bytes, or the whole text when the machine is not little-endian.
  for (; at < n; ++at) {
    const auto c = static_cast<unsigned char>(p[at]);
    if (c == '"' || c == '\\' || c < 0x20) return at;
  }
  return n;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits from `at`.
Scanned<char32_t> read_hex4(std::string_view text, std::size_t at) {
  char32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = i < text.size() ? hex_value(text[i]) : -1;
    // Running out of text counts as a bad digit, so a cut-off escape is reported at the end of the
    // text.
    if (digit < 0) return fault(std::min(i, text.size()), "\\u must be followed by four hex digits");
    value = value << 4 | static_cast<char32_t>(digit);
  }
  return value;
}

// `at` is the 'u' of an escape; on success, `at` is left on its last byte
// (the last hex digit of the pair's second half when there is one).
Scanned<char32_t> read_unicode_escape(std::string_view text, std::size_t& at) {
  const auto first = read_hex4(text, at + 1);
  if (!first) return std::unexpected(first.error());
  // Moves from the 'u' to the fourth digit, which is also where a lone low surrogate is reported.
  at += 4;
  if (*first >= 0xDC00 && *first <= 0xDFFF) {
    return fault(at, "a low surrogate escape must follow a high one");
  }
  if (*first < 0xD800 || *first > 0xDBFF) return *first;
  const std::size_t n = text.size();
  if (at + 1 >= n || text[at + 1] != '\\') {
    return fault(std::min(at + 1, n), "a high surrogate escape must be followed by a low one");
  }
  if (at + 2 >= n || text[at + 2] != 'u') {
    return fault(std::min(at + 2, n), "a high surrogate escape must be followed by a low one");
  }
  const auto second = read_hex4(text, at + 3);
  if (!second) return std::unexpected(second.error());
  // Six bytes: the backslash, the 'u' and four digits of the second half.
  at += 6;
  if (*second < 0xDC00 || *second > 0xDFFF) {
    return fault(at, "a high surrogate escape must be followed by a low one");
  }
  // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  return 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
}

// Expects a code point that is no surrogate and is at most 0x10FFFF, which read_unicode_escape
// ensures. For example, 0xE9 becomes the two bytes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 2);
  } else if (c < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 4);
  }
}

char simple_escape(char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

// Digits only, or a minus and digits only, that fit 64 bits.
bool read_integer(std::string_view digits, bool negative, Number& number) {
  // The largest 64-bit value has 20 digits and the grammar allows no leading zeros, so longer text
  // cannot fit. A false return leaves number untouched.
  if (digits.size() > 20) return false;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the sum below cannot wrap. With 1844674407370955161 read so
    // far, a last digit of 5 still fits and 6 does not.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (!negative) {
    number.type = Number::Type::unsigned_integer;
    number.unsigned_value = value;
    return true;
  }
  constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
  if (value > kMostNegative) return false;
  number.type = Number::Type::signed_integer;
  // 2^63 has no positive int64_t form, so it is mapped directly instead of being negated. "-0"
  // comes out as a signed 0.
  number.signed_value =
      value == kMostNegative ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(value);
  return true;
}

// from_chars leaves the value alone when it is out of range; which side
// it fell off decides between infinity and zero. The power of ten of the
// first significant digit, plus the exponent, tells: out of range only
// happens far from 10^0.
double out_of_range_value(std::string_view number) {
  // Relies on text that scan_number has already checked, so an 'e' is sure to have a digit after
  // it.
  const bool negative = number.front() == '-';
  std::int64_t power = 0;
  bool found = false;
  std::size_t i = negative ? 1 : 0;
  std::int64_t integer_digits = 0;
  for (; i < number.size() && is_digit(number[i]); ++i, ++integer_digits) {
    if (!found && number[i] != '0') {
      found = true;
      // Together with the digit count added below, this gives the first digit's power: "123" ends
      // at 0 + 3 - 1 = 2.
      power = -integer_digits;
    }
  }
  if (found) power += integer_digits - 1;
  if (i < number.size() && number[i] == '.') {
    std::int64_t place = 0;
    for (++i; i < number.size() && is_digit(number[i]); ++i) {
      --place;
      if (!found && number[i] != '0') {
        found = true;
        // For "0.001" the first significant digit is in the third place, so the power is -3.
        power = place;
      }
    }
  }
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool exponent_negative = number[i] == '-';
    if (number[i] == '+' || number[i] == '-') ++i;
    std::int64_t exponent = 0;
    // Capped: anything past the cap is as far out of range either way.
    for (; i < number.size(); ++i) {
      // The cap also keeps a very long exponent from overflowing the 64-bit sum.
      exponent = std::min<std::int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
    }
    power += exponent_negative ? -exponent : exponent;
  }
  // "1e400" has power 400 and becomes infinity, which read_value refuses; "0.001e-400" has power
  // -403 and becomes zero, which it accepts.
  const double magnitude = power >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight bytes without a top bit are all ASCII and can be skipped together.
    if (i + 8 <= n && (load8(text.data() + i) & kHighBits) == 0) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::decode_one(text, i);
    // Reports where the bad sequence starts, not the byte inside it that fails.
    if (!d.valid) return i;
    i += d.length;
  }
  return std::nullopt;
}

Scanned<std::size_t> scan_string(std::string_view text, std::size_t at, std::string* out) {
  const std::size_t n = text.size();
  std::size_t i = at + 1;
  while (true) {
    const std::size_t special = find_string_special(text, i);
    // The plain run is copied before the special byte is judged, so after a fault `out` holds the
    // part decoded so far. A null `out` only checks the string.
    if (out != nullptr) out->append(text.data() + i, special - i);
    if (special >= n) return fault(n, "the text ends inside a string");
    const char c = text[special];
    if (c == '"') return special + 1;
    if (c != '\\') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto code = static_cast<unsigned char>(c);
      // Only bytes below 0x20 get here; a raw newline is named U+000A.
      return fault(special, std::string("control character U+00") + kHex[code >> 4] + kHex[code & 0xF] +
                                " must be escaped");
    }
    i = special + 1;
    if (i >= n) return fault(n, "the text ends inside a string");
    if (text[i] == 'u') {
      const auto code_point = read_unicode_escape(text, i);
      if (!code_point) return std::unexpected(code_point.error());
      if (out != nullptr) append_utf8(*out, *code_point);
    } else {
      const char decoded = simple_escape(text[i]);
      if (decoded == 0) return fault(i, "invalid escape in a string");
      if (out != nullptr) out->push_back(decoded);
    }
    // Both branches leave i on the escape's last byte, so one step moves past either kind.
    ++i;
  }
}

Scanned<Number> scan_number(std::string_view text, std::size_t at) {
  const std::size_t n = text.size();
  const auto digit_at = [&](std::size_t i) { return i < n && is_digit(text[i]); };
  std::size_t i = at;
  const bool negative = text[i] == '-';
  if (negative) ++i;
  if (!digit_at(i)) return fault(i, "expected a digit after '-'");
  // A leading zero stands alone: "01" is 0 and then more text.
  if (text[i++] != '0') {
    while (digit_at(i)) ++i;
  }
  const std::size_t integer_end = i;
  bool floating = false;
  if (i < n && text[i] == '.') {
    floating = true;
    ++i;
    if (!digit_at(i)) return fault(i, "expected a digit after '.'");
    while (digit_at(i)) ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    floating = true;
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      ++i;
      if (!digit_at(i)) return fault(i, "expected a digit after the exponent's sign");
    } else if (!digit_at(i)) {
      return fault(i, "expected a sign or digit in the exponent");
    }
    while (digit_at(i)) ++i;
  }
  Number number;
  number.end = i;
  const std::size_t digits_at = negative ? at + 1 : at;
  // An integer too big for 64 bits is not a fault: 18446744073709551616 falls through and is read
  // as a double. "1.0" is floating even though its value is whole.
  if (!floating && read_integer(text.substr(digits_at, integer_end - digits_at), negative, number)) {
    return number;
  }
  number.type = Number::Type::floating;
  const char* first = text.data() + at;
  const char* last = text.data() + i;
  // Reads the same span again, minus sign included, and must use all of it.
  const auto [ptr, ec] = std::from_chars(first, last, number.float_value);
  if (ec == std::errc::result_out_of_range) {
    number.float_value = out_of_range_value(text.substr(at, i - at));
  } else if (ec != std::errc() || ptr != last) {
    return fault(at, "unreadable number");
  }
  return number;
}

// Starts at the second letter because the caller chose the word by its first. What follows the
// word is not looked at, so "truex" scans as "true" and the 'x' is left to the caller.
Scanned<std::size_t> scan_literal(std::string_view text, std::size_t at, std::string_view word) {
  for (std::size_t k = 1; k < word.size(); ++k) {
    if (at + k >= text.size()) return fault(text.size(), "the text ends inside a literal");
    if (text[at + k] != word[k]) return fault(at + k, "invalid literal");
  }
  return at + word.size();
}

std::size_t unexpected_token_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  switch (text[at]) {
    case '"': {
      // Scanned only to find its extent, so nothing is decoded.
      const auto end = scan_string(text, at, nullptr);
      return end ? *end - 1 : end.error().offset;
    }
    case 't':
    case 'f':
    case 'n': {
      const std::string_view word = text[at] == 't' ? "true" : text[at] == 'f' ? "false" : "null";
      const auto end = scan_literal(text, at, word);
      // For "true" this is the offset of the 'e'; for "trux" it is that of the 'x'.
      return end ? *end - 1 : end.error().offset;
    }
    default:
      if (text[at] == '-' || is_digit(text[at])) {
        const auto number = scan_number(text, at);
        return number ? number->end - 1 : number.error().offset;
      }
      return at;
  }
}

}  // namespace orlix::base::json
