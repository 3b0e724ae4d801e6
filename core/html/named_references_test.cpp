/*
 * Checks the named-reference table and the longest-match lookup over it: table order and size,
 * lookups on whole and cut input, and one name that stands for two code points. The sort check
 * guards a precondition of match_named_reference, whose binary searches narrow a range that is
 * contiguous only in a sorted table.
 */
#include "core/html/named_references.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace orlix::html {
namespace {

TEST(NamedReferences, TableIsSortedAndComplete) {
  const auto table = named_references();
  EXPECT_EQ(table.size(), 2231u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
  // Names that lack the final semicolon are what a failed longer match such as "notit;" can fall
  // back on.
  EXPECT_EQ(std::count_if(table.begin(), table.end(),
                          [](const auto& r) { return !r.name.ends_with(';'); }),
            106);
}

TEST(NamedReferences, LongestMatch) {
  struct Case {
    std::string_view text;
    bool more_may_follow;
    bool need_more;
    std::string_view want;  // empty: no match
  };
  constexpr Case kCases[] = {
      {"notin;x", false, false, "notin;"},
      {"notit;", false, false, "not"},  // legacy prefix wins when the rest fails
      {"not", true, true, ""},          // "notin;" could still follow
      {"not", false, false, "not"},
      {"noti", true, true, ""},
      {"notx", true, false, "not"},
      {"amp;", true, false, "amp;"},  // nothing is longer than "amp;"
      {"xyz;", true, false, ""},
      {"", true, true, ""},
      {"", false, false, ""},
      {"CounterClockwiseContourIntegral;", false, false, "CounterClockwiseContourIntegral;"},
  };
  for (const Case& c : kCases) {
    const NamedReferenceMatch m = match_named_reference(c.text, c.more_may_follow);
    EXPECT_EQ(m.need_more, c.need_more) << c.text;
    // A need_more result carries no match, so length and ref are left at their defaults and not
    // compared.
    if (c.need_more) continue;
    if (c.want.empty()) {
      EXPECT_EQ(m.ref, nullptr) << c.text;
    } else {
      ASSERT_NE(m.ref, nullptr) << c.text;
      EXPECT_EQ(m.ref->name, c.want);
      EXPECT_EQ(m.length, c.want.size());
    }
  }
}

TEST(NamedReferences, TwoCodePointReference) {
  const NamedReferenceMatch m = match_named_reference("NotEqualTilde;", false);
  ASSERT_NE(m.ref, nullptr);
  // The second code point is a combining mark, so both fields must be appended in this order.
  EXPECT_EQ(m.ref->first, U'\u2242');
  EXPECT_EQ(m.ref->second, U'\u0338');
}

}  // namespace
}  // namespace orlix::html
