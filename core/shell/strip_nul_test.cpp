/*
 * Checks removal at the start, middle and end of a text and between multi-byte characters.
 */
#include "core/shell/strip_nul.hpp"

#include <string>

#include <gtest/gtest.h>

namespace orlix::shell {
namespace {

TEST(StripNulCharacters, RemovesEveryNulAndKeepsTheRest) {
  using namespace std::string_literals;
  struct Case {
    std::string input;
    std::string want;
  };
  // The s suffix keeps a literal's full length; without it the string would end at its first NUL.
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\0"s, ""},
      {"\0a\0\0b\0"s, "ab"},
      {"caf\xC3\xA9\0!"s, "caf\xC3\xA9!"},
      {"\xF0\x9F\x99\x82\0\xE2\x80\x94"s, "\xF0\x9F\x99\x82\xE2\x80\x94"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_nul_characters(c.input), c.want);
}

}  // namespace
}  // namespace orlix::shell
