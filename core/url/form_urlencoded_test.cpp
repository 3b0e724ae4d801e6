/*
 * Pins parsing and serialising separately with tables, then checks that parsing undoes
 * serialising.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/url/url.hpp"

namespace orlix::url {
namespace {

TEST(FormUrlencoded, Parse) {
  struct Case {
    std::string_view input;
    std::vector<FormPair> want;
  };
  // Malformed escapes such as "%zz" and "%4" stay as literal text, while "%FF" decodes to an
  // ill-formed byte and becomes U+FFFD. Empty sequences produce no pair, but "=x" produces one
  // with an empty name.
  const Case kCases[] = {
      {"", {}},
      {"&&", {}},
      {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
      {"a&b=", {{"a", ""}, {"b", ""}}},
      {"=x", {{"", "x"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a+b=c%20d+", {{"a b", "c d "}}},
      {"%2B=%26%3D", {{"+", "&="}}},
      {"next=%2Fhome%3Fa%3D1", {{"next", "/home?a=1"}}},
      {"a=%zz&b=%4", {{"a", "%zz"}, {"b", "%4"}}},
      {"%FF=%C3%A9", {{"\xEF\xBF\xBD", "\xC3\xA9"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
  };
  for (const Case& c : kCases) EXPECT_EQ(parse_form_urlencoded(c.input), c.want) << c.input;
}

TEST(FormUrlencoded, Serialize) {
  struct Case {
    std::vector<FormPair> pairs;
    std::string_view want;
  };
  // No pairs give an empty string, whereas one pair of empty strings gives "=", so the two remain
  // distinguishable.
  const Case kCases[] = {
      {{}, ""},
      {{{"", ""}}, "="},
      {{{"a b", "c/d"}}, "a+b=c%2Fd"},
      {{{"code", "x"}, {"next", "/p?q=1&r"}}, "code=x&next=%2Fp%3Fq%3D1%26r"},
      {{{"k", "*-._"}}, "k=*-._"},
      {{{"k", "~!'()+"}}, "k=%7E%21%27%28%29%2B"},
      {{{"k", "\xC3\xA9"}}, "k=%C3%A9"},
      {{{"k", "\xFF"}}, "k=%EF%BF%BD"},
  };
  for (const Case& c : kCases) EXPECT_EQ(serialize_form_urlencoded(c.pairs), c.want) << c.want;
}

TEST(FormUrlencoded, RoundTrip) {
  // The literal "%41" must have its percent sign escaped, or it would come back as "A". The empty
  // pair survives because it is written as "=", which is not an empty sequence.
  const std::vector<FormPair> pairs = {
      {"a b&c", "d=e+f"}, {"", ""}, {"\xE2\x82\xAC", "%41"}, {"x", "\n\t"}};
  EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(pairs)), pairs);
}

}  // namespace
}  // namespace orlix::url
