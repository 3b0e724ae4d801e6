/*
 * Runs a table of valid and invalid texts through parse(), then checks precedence on a list
 * written in ascending order.
 */
#include "framework/context/package_info.hpp"

#include <gtest/gtest.h>

namespace orlix::fw {
namespace {

TEST(PackageVersion, ParsesAndOrdersSemanticVersions) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  constexpr Case kCases[] = {
      {"0.2.3", true}, {"1.0.0-rc.1+build.5", true}, {"1.0.0-alpha-1", true}, {"1.0.0+001", true},
      {"01.2.3", false}, {"1.2", false}, {"1.2.3.4", false}, {"1.2.3-", false}, {"1.2.3-01", false},
      {"1.2.3+", false}, {"1.2.3-a..b", false}, {"v1.2.3", false}, {"", false}, {"1.2.3 ", false},
      {"99999999999999999999.0.0", false},
  };
  for (const auto& c : kCases) {
    auto v = SemVer::parse(c.text);
    EXPECT_EQ(v.has_value(), c.valid) << c.text;
    if (v) {
      // The text must come back unchanged, which also shows that the build "001" keeps its zeros.
      EXPECT_EQ(v->to_string(), c.text);
    }
  }
  // Precedence as Semantic Versioning orders it.
  constexpr std::string_view kAscending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                            "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1",
                                            "1.1.0", "2.0.0"};
  // Compares neighbours in both directions, so a comparison that is right one way round but not
  // the other is caught.
  for (std::size_t i = 0; i + 1 < std::size(kAscending); ++i) {
    auto a = SemVer::parse(kAscending[i]);
    auto b = SemVer::parse(kAscending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_precedence(*a, *b), std::strong_ordering::less) << kAscending[i];
    EXPECT_EQ(compare_precedence(*b, *a), std::strong_ordering::greater) << kAscending[i];
  }
  // Versions that differ in the build alone are equal in precedence, though operator== would tell
  // them apart.
  EXPECT_EQ(compare_precedence(*SemVer::parse("1.0.0+a"), *SemVer::parse("1.0.0+b")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace orlix::fw
