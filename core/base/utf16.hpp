#pragma once
// Conversions between UTF-8 and UTF-16, both lossy in the same way browsers
// and Windows APIs expect: ill-formed UTF-8 (each maximal subpart) and
// unpaired surrogates become U+FFFD, so the result is always well formed.
// Pure functions; any thread.
//
// Usage:
//   std::u16string wide = utf8_to_utf16(name);        // for a UTF-16 API
//   std::string narrow = utf16_to_utf8(wide_from_os);  // never fails
//   if (utf16_to_utf8(u"\xD800") == "\xEF\xBF\xBD") { /* U+FFFD */ }

#include <string>
#include <string_view>

namespace orlix::base {

std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

}  // namespace orlix::base
