/*
 * Turns unsigned 128-bit numbers into decimal or hexadecimal text by taking digits from the low
 * end. The two shortest forms append digits and reverse them at the end, with zero handled first
 * because their loops would yield nothing; the padded form fills a fixed string from the right.
 */
#include "core/base/u128.hpp"

#include <algorithm>
#include <cstdint>

namespace orlix::base {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string to_decimal(Uint128 value) {
  if (value == 0) return "0";
  // Peel off 19 digits at a time so the inner loop runs on 64-bit values.
  constexpr std::uint64_t kChunk = 10'000'000'000'000'000'000ULL;
  std::string out;
  while (value != 0) {
    std::uint64_t part = static_cast<std::uint64_t>(value % kChunk);
    value /= kChunk;
    // While value is non-zero, all 19 digits are written, zeros included; the top chunk stops when
    // part runs out. 10^19 leaves part 0 and value 1, giving 19 zeros, then 1.
    for (int i = 0; i < 19 && (value != 0 || part != 0); ++i) {
      out.push_back(static_cast<char>('0' + part % 10));
      part /= 10;
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string to_hex(Uint128 value) {
  if (value == 0) return "0";
  std::string out;
  for (; value != 0; value >>= 4) out.push_back(kHexDigits[static_cast<unsigned>(value & 0xF)]);
  std::reverse(out.begin(), out.end());
  return out;
}

std::string to_hex_padded(Uint128 value) {
  std::string out(32, '0');
  for (int i = 31; i >= 0; --i, value >>= 4) {
    out[static_cast<std::size_t>(i)] = kHexDigits[static_cast<unsigned>(value & 0xF)];
  }
  return out;
}

}  // namespace orlix::base
