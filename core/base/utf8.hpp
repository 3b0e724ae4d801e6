#pragma once
// UTF-8 as the WHATWG Encoding Standard reads it.
//   - is_valid: strict (no overlongs, no surrogates, nothing above U+10FFFF).
//   - Lossy decoding replaces each maximal subpart of an ill-formed sequence
//     with one U+FFFD, exactly as browsers do, so a truncated sequence costs
//     one replacement and the byte that broke it is read again.
//
// Usage:
//   if (!utf8::is_valid(bytes)) return fail("The file is not UTF-8.");
//   std::string clean = utf8::to_valid_lossy(bytes);
//   for (size_t i = 0; i < s.size();) { auto d = utf8::decode_one(s, i); i += d.length; }
//
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace orlix::base::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point;  // kReplacement where the sequence was ill-formed
  std::size_t length;   // bytes consumed, at least 1 while pos < size
  bool valid;
};

// Decodes the sequence starting at pos (pos < s.size()).
Decoded decode_one(std::string_view s, std::size_t pos);

bool is_valid(std::string_view s);
std::u32string decode_lossy(std::string_view s);
std::string to_valid_lossy(std::string_view s);

// Appends the UTF-8 form of a scalar value; surrogates and values above
// U+10FFFF are written as U+FFFD.
void append(std::string& out, char32_t code_point);
std::string encode(std::u32string_view code_points);

}  // namespace orlix::base::utf8
