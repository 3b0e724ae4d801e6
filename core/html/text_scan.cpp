#include "core/html/text_scan.hpp"

#include <cstdint>
#include <cstring>

#include "core/base/utf8.hpp"

namespace orlix::html {
namespace {

constexpr std::uint64_t broadcast(unsigned char c) { return 0x0101010101010101ULL * c; }

// Exact for "some byte is below n" with n <= 128 (the bit trick may flag the
// wrong lane, never a word without such a byte).
constexpr bool has_byte_below(std::uint64_t x, unsigned char n) {
  return ((x - broadcast(n)) & ~x & broadcast(0x80)) != 0;
}

constexpr bool has_byte_above_7e(std::uint64_t x) {
  return (((x + broadcast(1)) | x) & broadcast(0x80)) != 0;
}

constexpr bool has_byte(std::uint64_t x, unsigned char c) {
  return has_byte_below(x ^ broadcast(c), 1);
}

}  // namespace

std::size_t scan_text(std::string_view in, std::size_t pos, char stop1, char stop2, char stop3) {
  const auto* data = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  const auto s1 = static_cast<unsigned char>(stop1);
  const auto s2 = static_cast<unsigned char>(stop2);
  const auto s3 = static_cast<unsigned char>(stop3);
  std::size_t p = pos;
  for (;;) {
    while (p + 8 <= n) {
      std::uint64_t x;
      std::memcpy(&x, data + p, 8);
      if (has_byte_below(x, 0x20) || has_byte_above_7e(x) || has_byte(x, s1) || has_byte(x, s2) ||
          has_byte(x, s3)) {
        break;
      }
      p += 8;
    }
    // Settle this word byte by byte; white space and good UTF-8 carry on.
    const std::size_t word_end = p + 8 < n ? p + 8 : n;
    while (p < word_end) {
      const unsigned char b = data[p];
      if (b >= 0x20 && b < 0x7F) {
        if (b == s1 || b == s2 || b == s3) return p;
        ++p;
      } else if (b == '\t' || b == '\n' || b == '\f') {
        ++p;
      } else if (b >= 0x80) {
        const base::utf8::Decoded d = base::utf8::decode_one(in, p);
        if (!d.valid || is_control_in_input(d.code_point) || is_noncharacter(d.code_point))
          return p;
        p += d.length;
      } else {
        return p;
      }
    }
    if (p >= n) return n;
  }
}

}  // namespace orlix::html
