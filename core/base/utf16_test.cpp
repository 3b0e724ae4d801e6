/*
 * Checks both conversions against tables of exact results, then sends text through both to see
 * that it comes back unchanged. Each failure prints the name of its row.
 */
#include "core/base/utf16.hpp"

#include <gtest/gtest.h>

namespace orlix::base {
namespace {

struct Utf8ToUtf16Case {
  std::string_view name;
  std::string_view utf8;
  std::u16string_view want;
};

// The embedded nul row gives explicit lengths, because a view made from a bare literal would end
// at the first zero.
const Utf8ToUtf16Case kToUtf16[] = {
    {"empty", "", u""},
    {"ascii", "abc", u"abc"},
    {"bmp", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
    {"astral becomes a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"largest scalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"encoded surrogate is ill-formed", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"truncated sequence costs one replacement", "a\xF0\x9F\x98z", u"a\uFFFDz"},
    {"stray continuation", "\x80", u"\uFFFD"},
    {"embedded nul", std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
};

TEST(Utf16, Utf8ToUtf16) {
  for (const auto& c : kToUtf16) {
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.want) << c.name;
  }
}

struct Utf16ToUtf8Case {
  std::string_view name;
  std::u16string_view utf16;
  std::string_view want;
};

// These arrays turn into views through a pointer, whose length runs to the first zero unit, so the
// closing 0 is needed and is not part of the input.
const char16_t kLoneHigh[] = {u'a', 0xD83D, u'b', 0};
const char16_t kLoneLow[] = {0xDE00, 0};
const char16_t kReversedPair[] = {0xDE00, 0xD83D, 0};
const char16_t kHighAtEnd[] = {u'x', 0xD83D, 0};
// The first high surrogate is followed by another high one and is replaced alone. The second then
// pairs with 0xDE00, giving three bytes plus four.
const char16_t kTwoHighsThenLow[] = {0xD83D, 0xD83D, 0xDE00, 0};

const Utf16ToUtf8Case kToUtf8[] = {
    {"empty", u"", ""},
    {"bmp", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
    {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"lone high in the middle", kLoneHigh, "a\xEF\xBF\xBD" "b"},
    {"lone low", kLoneLow, "\xEF\xBF\xBD"},
    {"reversed pair is two replacements", kReversedPair, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"high at the end", kHighAtEnd, "x\xEF\xBF\xBD"},
    {"second high still pairs", kTwoHighsThenLow, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
};

TEST(Utf16, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  for (const auto& c : kToUtf8) {
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.want) << c.name;
  }
}

TEST(Utf16, RoundTripsEveryScalarClass) {
  // Holds the first and last code point of the two-, three- and four-byte lengths: U+0080, U+07FF,
  // U+0800, U+FFFF, U+10000 and U+10FFFF.
  const std::string text = "A\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
}

}  // namespace
}  // namespace orlix::base
