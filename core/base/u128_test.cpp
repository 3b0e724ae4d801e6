/*
 * Checks the decimal, shortest hexadecimal and padded forms of 128-bit numbers against fixed
 * texts. One table drives both shortest forms, and a last test sets the number overload of to_hex
 * beside the byte-array one from sha256.hpp.
 */
#include "core/base/u128.hpp"

#include <array>
#include <cstdint>

#include "core/base/sha256.hpp"

#include <gtest/gtest.h>

namespace orlix::base {
namespace {

constexpr Uint128 kMax = ~Uint128{0};
constexpr Uint128 k2To64 = Uint128{1} << 64;
// The same power of ten as the chunk in to_decimal, so values near it test the step between
// chunks.
constexpr Uint128 k10To19 = 10'000'000'000'000'000'000ULL;

struct Case {
  Uint128 value;
  std::string_view decimal;
  std::string_view hex;
};

// Values around the 64-bit and 19-digit boundaries, where a chunked
// conversion drops or duplicates zeros.
const Case kCases[] = {
    {0, "0", "0"},
    {9, "9", "9"},
    {255, "255", "ff"},
    {0xFFFF'FFFF'FFFF'FFFFULL, "18446744073709551615", "ffffffffffffffff"},
    {k2To64, "18446744073709551616", "10000000000000000"},
    {k10To19 - 1, "9999999999999999999", "8ac7230489e7ffff"},
    {k10To19, "10000000000000000000", "8ac7230489e80000"},
    {k10To19 * k10To19, "100000000000000000000000000000000000000",
     "4b3b4ca85a86c47a098a224000000000"},
    {k10To19 * 7 + 5, "70000000000000000005", "3cb71f51fc5580005"},
    {kMax, "340282366920938463463374607431768211455", "ffffffffffffffffffffffffffffffff"},
};

// 10^38 is the hardest row for zeros: two full chunks of them come before the single 1.
TEST(U128, DecimalAndHex) {
  for (const auto& c : kCases) {
    EXPECT_EQ(to_decimal(c.value), c.decimal);
    EXPECT_EQ(to_hex(c.value), c.hex) << c.decimal;
  }
}

TEST(U128, PaddedHexHasFixedWidth) {
  EXPECT_EQ(to_hex_padded(0), "00000000000000000000000000000000");
  EXPECT_EQ(to_hex_padded(0xABC), "00000000000000000000000000000abc");
  EXPECT_EQ(to_hex_padded(kMax), "ffffffffffffffffffffffffffffffff");
  EXPECT_EQ(to_hex_padded(k2To64), "00000000000000010000000000000000");
}

// Both to_hex overloads live in one namespace; neither may capture the other's calls.
TEST(U128, HexOverloadsStayApart) {
  // Bytes 1 and 2 keep two digits each, while the number 258, which is 0x102, loses its leading
  // zero.
  EXPECT_EQ(to_hex(std::array<std::uint8_t, 2>{1, 2}), "0102");
  EXPECT_EQ(to_hex(std::uint64_t{258}), "102");
}

}  // namespace
}  // namespace orlix::base
