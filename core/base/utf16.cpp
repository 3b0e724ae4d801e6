/*
 * Transcodes in one forward pass each way. Multi-byte input goes through utf8::decode_one and
 * UTF-8 output through utf8::append, and both put U+FFFD in place of what they cannot represent,
 * so neither direction has an error to report. Only the surrogate arithmetic is done here.
 */
#include "core/base/utf16.hpp"

#include "core/base/utf8.hpp"

namespace orlix::base {
namespace {

constexpr bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: each unit written uses up at least one byte, and a four-byte sequence
  // gives only two units.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    // decode_one never yields a surrogate, so every value here is a scalar.
    const utf8::Decoded d = utf8::decode_one(utf8, i);
    i += d.length;
    const char32_t cp = d.code_point;
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      // U+1F600 leaves v = 0xF600, whose upper bits 0x3D give 0xD83D and whose low ten bits 0x200
      // give 0xDE00.
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t u = utf16[i];
    if (is_high_surrogate(u) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      u = 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    // An unpaired surrogate reaches append() as is and comes out as U+FFFD.
    utf8::append(out, u);
  }
  return out;
}

}  // namespace orlix::base
