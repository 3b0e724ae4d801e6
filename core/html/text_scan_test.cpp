#include "core/html/text_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orlix::html {
namespace {

TEST(TextScan, StopsWhereTheSlowPathMustLook) {
  struct Case {
    std::string_view input;
    std::size_t want;
  };
  using namespace std::string_view_literals;
  const Case kCases[] = {
      {"", 0},
      {"plain text", 10},
      {"0123456789abcdef<x", 16},  // stop byte after whole words
      {"abc&def", 3},
      {"tab\tlf\nff\f!", 11},  // white space other than CR is plain
      {"line\r\n", 4},         // CR needs normalising
      {"a\0b"sv, 1},
      {"a\x01"
       "b",
       1},  // control character
      {"a\x7F"
       "b",
       1},  // DEL is a control too
      {"caf\xC3\xA9"
       " ok",
       8},  // é is plain
      {"x\xC2\x80"
       "y",
       1},  // U+0080, a C1 control
      {"x\xEF\xB7\x90"
       "y",
       1},  // U+FDD0, a noncharacter
      {"x\xF4\x8F\xBF\xBF"
       "y",
       1},  // U+10FFFF, a noncharacter
      {"x\xF0\x9F\x98\x80"
       "y",
       6},               // an emoji is plain
      {"x\xE2\x82", 1},  // cut sequence
      {"x\xFF"
       "y",
       1},  // never valid in UTF-8
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xC3\xA9"
       "bbbbbbbb<",
       42},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(scan_text(c.input, 0, '<', '&', '<'), c.want) << c.input;
  }
}

TEST(TextScan, EveryStopPositionInALongRun) {
  // A stop byte at each offset of a long run, so each word lane is tried.
  for (std::size_t at = 0; at < 40; ++at) {
    std::string s(40, 'Q');
    s[at] = '<';
    EXPECT_EQ(scan_text(s, 0, '<', '<', '<'), at);
    EXPECT_EQ(scan_text(s, 0, '-', '-', '-'), s.size());
  }
}

TEST(TextScan, StartsAtTheGivenPosition) {
  EXPECT_EQ(scan_text("<<abc<", 2, '<', '<', '<'), 5u);
  EXPECT_EQ(scan_text("<<abc<", 5, '<', '<', '<'), 5u);
}

}  // namespace
}  // namespace orlix::html
