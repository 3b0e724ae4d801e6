#pragma once
// Unicode White_Space (the full property, not only ASCII): U+0009..000D,
// 0020, 0085, 00A0, 1680, 2000..200A, 2028, 2029, 202F, 205F and 3000.
// U+200B and U+FEFF are not white space. Trimming works on UTF-8 text and
// treats ill-formed bytes as content, so it never changes them.
// Pure functions; any thread.
//
// Usage:
//   std::string_view name = trim_white_space(raw);   // a view into raw
//   if (name.empty()) return fail("Enter a name.");
//   bool blank = is_white_space(U'\u3000');          // true

#include <string_view>

namespace orlix::base {

bool is_white_space(char32_t code_point);

// The longest middle part of utf8 that neither starts nor ends with a
// White_Space character.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace orlix::base
