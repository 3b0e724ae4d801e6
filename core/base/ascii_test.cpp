// ASCII case: only A-Z and a-z change; other bytes (UTF-8 included) stay.
#include "core/base/ascii.hpp"

#include <gtest/gtest.h>

namespace orlix::base {
namespace {

TEST(AsciiTest, OnlyAsciiLettersChangeCase) {
  EXPECT_EQ(to_ascii_lower("Example.COM:8080/@[]`{"), "example.com:8080/@[]`{");
  // U+00C9 and U+0130 keep their bytes: no Unicode case mapping here.
  EXPECT_EQ(to_ascii_lower("\xC3\x89tude \xC4\xB0"), "\xC3\x89tude \xC4\xB0");
  EXPECT_EQ(ascii_upper('z'), 'Z');
  EXPECT_EQ(ascii_upper('{'), '{');
  EXPECT_EQ(ascii_lower('@'), '@');
  EXPECT_TRUE(is_ascii_letter('q'));
  EXPECT_FALSE(is_ascii_letter('\xC3'));
}

TEST(AsciiTest, ComparisonsIgnoreOnlyAsciiCase) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"OrlixTool", "orlixtool", true}, {"orlixtool", "orlixtoo", false}, {"", "", true},
      {"\xC3\x89", "\xC3\xA9", false},   // É and é differ outside ASCII
      {"[", "{", false},                 // 0x5B and 0x7B are not letters
  };
  for (const Case& c : cases) EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_TRUE(starts_with_ignoring_ascii_case("ORLIX://auth", "orlix:"));
  EXPECT_FALSE(starts_with_ignoring_ascii_case("orli", "orlix:"));
}

}  // namespace
}  // namespace orlix::base
