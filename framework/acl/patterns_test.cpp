/*
 * Table-driven tests for label and URL patterns: a row's pattern is parsed, matched against a
 * label or page, and the answer compared with the expected one. The label rows also exercise
 * glob_match, which LabelPattern::matches calls. Separate lists hold texts that parse must refuse.
 */
#include <gtest/gtest.h>

#include "framework/acl/label_pattern.hpp"
#include "framework/acl/url_pattern.hpp"

namespace orlix::fw::acl {
namespace {

TEST(LabelPattern, MatchesTheWholeLabel) {
  struct Case {
    std::string_view pattern;
    std::string_view label;
    bool want;
  };
  // The empty label never enters the matching loop, so "*" accepts it only because trailing stars
  // are skipped. In "abcbc" the c at index 2 is taken first; text is left over, so the last star
  // retries and swallows more until the final c fits.
  constexpr Case kCases[] = {
      {"main", "main", true},
      {"main", "main-2", false},
      {"main", "xmain", false},
      {"main", "Main", false},
      {"main", "", false},
      {"*", "", true},
      {"*", "anything/at:all", true},
      {"tool-*", "tool-", true},
      {"tool-*", "tool-17", true},
      {"tool-*", "tools-1", false},
      {"*-tool", "isolated-tool", true},
      {"*-tool", "isolated-tool-2", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"a*b*c", "abcbc", true},
      {"**", "x", true},
  };
  for (const auto& c : kCases) {
    auto p = LabelPattern::parse(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->matches(c.label), c.want) << c.pattern << " vs " << c.label;
  }
}

TEST(LabelPattern, RefusesEmptyAndReservedGlobSyntax) {
  for (std::string_view bad : {"", "ma?n", "[mb]ain", "main{,-2}", "m\\ain"}) {
    EXPECT_FALSE(LabelPattern::parse(bad)) << bad;
  }
}

// The seven "*a" pairs take one character each, then "*b" fails on the remaining 19,993 in turn.
// Only the last star is retried, so this is a single pass; retrying every star would multiply the
// work.
TEST(LabelPattern, LongHostileLabelDoesNotBlowUp) {
  auto p = LabelPattern::parse("*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->matches(std::string(20000, 'a')));
}

TEST(UrlPattern, AdmitsOnlyTheExactOrigin) {
  struct Case {
    std::string_view pattern;
    std::string_view page;
    bool want;
  };
  // The refused pages differ in scheme, host or port or, on the same origin, in the path. Port 443
  // is the https default, so writing it on either side changes nothing. A pattern without a path
  // admits "/" but not "/deeper".
  constexpr Case kCases[] = {
      {"https://app.example.com/*", "https://app.example.com/", true},
      {"https://app.example.com/*", "https://app.example.com/workspace?x=1#top", true},
      {"https://app.example.com/*", "https://APP.Example.COM:443/a/../b", true},  // normalised
      {"https://app.example.com/*", "https://app.example.com.evil.test/", false},
      {"https://app.example.com/*", "https://evil.test/app.example.com/", false},
      {"https://app.example.com/*", "https://xapp.example.com/", false},
      {"https://app.example.com/*", "https://sub.app.example.com/", false},
      {"https://app.example.com/*", "https://app.example.com:8443/", false},
      {"https://app.example.com/*", "http://app.example.com/", false},
      {"https://app.example.com/*", "wss://app.example.com/", false},
      {"https://app.example.com/*", "https://user@app.example.com/", true},  // same origin
      {"https://app.example.com:8443/*", "https://app.example.com:8443/x", true},
      {"https://app.example.com:8443/*", "https://app.example.com/x", false},
      {"https://app.example.com:443/*", "https://app.example.com/x", true},  // default port
      {"http://127.0.0.1:5173/*", "http://127.0.0.1:5173/", true},
      {"http://127.0.0.1:5173/*", "http://localhost:5173/", false},
      {"https://app.example.com/app/*", "https://app.example.com/app/x", true},
      {"https://app.example.com/app/*", "https://app.example.com/other", false},
      {"https://app.example.com", "https://app.example.com/", true},
      {"https://app.example.com", "https://app.example.com/deeper", false},
  };
  for (const auto& c : kCases) {
    auto p = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(p) << c.pattern << ": " << p.error().message;
    auto page = url::Url::parse(c.page);
    ASSERT_TRUE(page) << c.page;
    EXPECT_EQ(p->matches(*page), c.want) << c.pattern << " vs " << c.page;
  }
}

// These lack a scheme or host, put a wildcard in the host, or carry credentials, a query or a
// fragment; port 99999 exceeds the limit of 65535. Credentials are refused in a pattern, although
// a page with a user name still matches.
TEST(UrlPattern, RefusesPatternsThatCannotNameOneOrigin) {
  for (std::string_view bad :
       {"app.example.com/*", "https://*.example.com/*", "https://user:pw@app.example.com/*",
        "https://app.example.com/*?q", "https://app.example.com/*#f", "data:text/html,x",
        "https://app.example.com:99999/*", "mailto:someone@example.com", ""}) {
    EXPECT_FALSE(UrlPattern::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace orlix::fw::acl
