/*
 * Runs one table of inputs through decode_lossy, is_valid and to_valid_lossy, so that the three
 * must agree on every row, then checks how the encoding side treats values outside the scalar
 * range.
 */
#include "core/base/utf8.hpp"

#include <gtest/gtest.h>

namespace orlix::base::utf8 {
namespace {

// Expected outputs follow the WHATWG UTF-8 decoder: one U+FFFD per maximal
// subpart of an ill-formed sequence.
struct LossyCase {
  std::string_view name;
  std::string_view input;
  std::u32string_view want;
};

// Where the second byte is already out of range, the lead costs one replacement and each byte
// after it another: in E0 80 AF the 80 is below the 0xA0 that E0 demands, which makes three.
const LossyCase kLossyCases[] = {
    {"ascii", "abc", U"abc"},
    {"two byte", "\xC3\xA9", U"\u00E9"},
    {"three byte", "\xE2\x82\xAC", U"\u20AC"},
    {"four byte", "\xF0\x9F\x98\x80", U"\U0001F600"},
    {"lone continuation", "a\x80z", U"a\uFFFDz"},
    {"two lone continuations", "\x80\xBF", U"\uFFFD\uFFFD"},
    {"truncated three byte at end", "a\xE2\x82", U"a\uFFFD"},
    {"truncated four byte then ascii", "\xF0\x9F\x98z", U"\uFFFDz"},
    {"truncated then new lead", "\xE2\x82\xE2\x82\xAC", U"\uFFFD\u20AC"},
    {"overlong two byte C0", "\xC0\xAF", U"\uFFFD\uFFFD"},
    {"overlong two byte C1", "\xC1\xBF", U"\uFFFD\uFFFD"},
    {"overlong three byte", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
    {"overlong four byte", "\xF0\x80\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
    {"above max", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"F5 lead", "\xF5\x80", U"\uFFFD\uFFFD"},
    {"FF byte", "\xFF", U"\uFFFD"},
    {"max scalar", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
    {"last before surrogates", "\xED\x9F\xBF", U"\uD7FF"},
    {"nul kept", std::string_view("a\0b", 3), std::u32string_view(U"a\0b", 3)},
};

TEST(Utf8, LossyDecodingReplacesMaximalSubparts) {
  for (const auto& c : kLossyCases) {
    EXPECT_EQ(decode_lossy(c.input), c.want) << c.name;
    // Validity is derived from the expected text, which works because no row has a well-formed
    // U+FFFD as input. Such a row would be valid and yet counted here as ill-formed.
    const bool clean = c.want.find(kReplacement) == std::u32string_view::npos;
    EXPECT_EQ(is_valid(c.input), clean) << c.name;
    EXPECT_EQ(to_valid_lossy(c.input), encode(c.want)) << c.name;
  }
}

TEST(Utf8, EncodeReplacesValuesThatAreNotScalars) {
  EXPECT_EQ(encode(U"a\U0010FFFF"), "a\xF4\x8F\xBF\xBF");
  std::string out;
  // A surrogate and the first value past U+10FFFF; each must come out as EF BF BD.
  append(out, 0xD800);
  append(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orlix::base::utf8
