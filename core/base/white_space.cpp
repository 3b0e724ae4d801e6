#include "core/base/white_space.hpp"

#include "core/base/utf8.hpp"

namespace orlix::base {
namespace {

// Byte length of the white-space character ending at `end`, or 0. A
// white-space character never has a continuation byte as its first byte,
// so matching the suffix cannot split a longer sequence.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  const auto at = [&](std::size_t back) { return static_cast<unsigned char>(s[end - back]); };
  if (end >= 1 && at(1) < 0x80) return is_white_space(at(1)) ? 1 : 0;
  if (end >= 2 && at(2) == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (end >= 3 && at(3) >= 0xE1 && at(3) <= 0xE3) {
    const char32_t cp = (char32_t{at(3)} & 0x0F) << 12 | (char32_t{at(2)} & 0x3F) << 6 |
                        (char32_t{at(1)} & 0x3F);
    const bool continuations = (at(2) & 0xC0) == 0x80 && (at(1) & 0xC0) == 0x80;
    if (continuations && is_white_space(cp)) return 3;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const utf8::Decoded d = utf8::decode_one(s, begin);
    if (!d.valid || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t n = white_space_before(s.substr(begin), end - begin);
    if (n == 0) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

}  // namespace orlix::base
