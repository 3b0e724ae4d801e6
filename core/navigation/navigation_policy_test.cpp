/*
 * Feeds addresses to classify_navigation and decide_navigation and compares the verdicts, and for
 * the latter also the serialised URL. The tests start from a shared origin and rule set and vary
 * one input at a time: the address, who started the navigation, the origin, or the sign-in host.
 * The table rows also pin the order of the rules, since several addresses match more than one.
 * Many comparisons go through verdict_name, so a failure prints words such as "deny" instead of a
 * bare enum value.
 */
#include "core/navigation/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace orlix::navigation {
namespace {

// Carries no port, so the policy compares it as port 443: an address with ":443" is the same
// origin, one with ":8443" is not.
constexpr std::string_view kOrigin = "https://app.orlix.example";
// The sign-in host is spelled out although the struct has a default, because that default comes
// from a build macro and the tables must not change with it.
constexpr NavigationRules kRules{.local_page_scheme = "app",
                                 .local_page_host = "pages.invalid",
                                 .sign_in_host = "accounts.google.com"};

using V = NavigationVerdict;

// The loops over this struct leave the starter argument out, so `want` is the verdict for a
// navigation started by a page.
struct Case {
  std::string_view address;
  NavigationVerdict want;
};

TEST(ClassifyNavigation, VerdictTable) {
  const Case cases[] = {
      // The origin itself, with any path, an explicit default port or odd casing.
      {"https://app.orlix.example/workspace", V::allow},
      {"https://app.orlix.example", V::allow},
      {"https://app.orlix.example:443/sheets/1?x=2#y", V::allow},
      {"HTTPS://APP.Orlix.Example/a/../b", V::allow},
      {"  https://app.orlix.example/x \n", V::allow},
      // Same host over another scheme or port, and other hosts: the browser.
      {"http://app.orlix.example/workspace", V::external},
      {"https://app.orlix.example:8443/", V::external},
      {"https://sub.app.orlix.example/", V::external},
      {"https://app.orlix.example.evil.test/", V::external},
      {"https://example.com/docs", V::external},
      {"mailto:support@orlix.example", V::external},
      {"tel:+15551234567", V::external},
      // Sign-in: the provider's host on either scheme, or the authorisation path anywhere.
      {"https://accounts.google.com/o/oauth2/v2/auth?client_id=1", V::external_sign_in},
      {"http://accounts.google.com/", V::external_sign_in},
      {"https://id.orlix.example/auth/v1/authorize?provider=google", V::external_sign_in},
      {"http://other.example/auth/v1/authorize", V::external_sign_in},
      {"https://accounts.google.com.evil.test/", V::external},
      {"https://other.example/x/auth/v1/authorize", V::external},
      // In-page schemes.
      {"blob:https://app.orlix.example/8d2c", V::allow},
      {"asset://localhost/x.png", V::allow},
      {"https://pages.invalid.example/", V::external},
      // Never handed to the system, never shown.
      {"orlix://auth/callback?code=1", V::deny},
      {"ORLIX:auth/callback", V::deny},
      {"orlix://pages.invalid/", V::deny},
      {"ftp://files.example/x", V::deny},
      {"file:///etc/passwd", V::deny},
      {"javascript:alert(1)", V::deny},
      {"data:text/html,<b>x</b>", V::deny},
      {"ms-settings:privacy", V::deny},
      // about:blank only as the bare text.
      {"about:blank", V::allow},
      {" \tabout:blank\u3000", V::allow},
      {"about:blank#top", V::deny},
      {"about:blank?x", V::deny},
      {"ABOUT:BLANK", V::deny},
      {"about:srcdoc", V::deny},
      // Not URLs.
      {"", V::deny},
      {"   ", V::deny},
      {"workspace", V::deny},
      {"/relative/path", V::deny},
      {"https://exa mple.com/", V::deny},
      {"http://[::1", V::deny},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The address is quoted
  // in the message so that leading or trailing white space shows.
  for (const Case& c : cases) {
    EXPECT_EQ(verdict_name(classify_navigation(c.address, kOrigin, kRules)), verdict_name(c.want))
        << "address: \"" << c.address << "\"";
  }
}

TEST(ClassifyNavigation, LocalPagesOpenOnlyWhenTheShellItselfGoesThere) {
  // One address with both expected verdicts, so a rule that wrongly begins or ceases to depend on
  // the starter shows up in a single row.
  struct StarterCase {
    std::string_view address;
    NavigationVerdict by_page;
    NavigationVerdict by_shell;
  };
  const StarterCase cases[] = {
      {"app://pages.invalid/blank.html", V::deny, V::allow},
      {"app://pages.invalid/wait.html", V::deny, V::allow},
      {"APP://pages.invalid/wait.html", V::deny, V::allow},
      {"app://pages.invalid/update.html?title=Your+session+expired", V::deny, V::allow},
      {"app://anything/else", V::deny, V::allow},
      {"http://pages.invalid/settings.html", V::deny, V::allow},
      {"https://pages.invalid:8080/x", V::deny, V::allow},
      // Only the local pages are the shell's to open; every other rule is
      // the same whoever starts the navigation.
      {"https://app.orlix.example/workspace", V::allow, V::allow},
      {"https://docs.example/", V::external, V::external},
      {"https://accounts.google.com/", V::external_sign_in, V::external_sign_in},
      {"blob:app://pages.invalid/77aa", V::allow, V::allow},
      {"about:blank", V::allow, V::allow},
      {"orlix://pages.invalid/", V::deny, V::deny},
      {"file:///etc/passwd", V::deny, V::deny},
  };
  for (const StarterCase& c : cases) {
    EXPECT_EQ(verdict_name(classify_navigation(c.address, kOrigin, kRules, NavigationStarter::page)),
              verdict_name(c.by_page))
        << "by a page: \"" << c.address << "\"";
    EXPECT_EQ(verdict_name(classify_navigation(c.address, kOrigin, kRules, NavigationStarter::shell)),
              verdict_name(c.by_shell))
        << "by the shell: \"" << c.address << "\"";
  }
}

TEST(ClassifyNavigation, OriginWithPortAndLoopbackOrigin) {
  const Case on_port[] = {
      {"https://app.orlix.example:8443/x", V::allow},
      {"https://app.orlix.example/x", V::external},
      {"https://app.orlix.example:443/x", V::external},
  };
  for (const Case& c : on_port)
    EXPECT_EQ(classify_navigation(c.address, "https://app.orlix.example:8443", kRules), c.want) << c.address;

  const Case loopback[] = {
      {"http://127.0.0.1:5173/workspace", V::allow},
      {"http://localhost:5173/workspace", V::external},
      {"http://127.0.0.1/workspace", V::external},
      {"https://127.0.0.1:5173/", V::external},
  };
  for (const Case& c : loopback)
    EXPECT_EQ(classify_navigation(c.address, "http://127.0.0.1:5173", kRules), c.want) << c.address;
}

TEST(ClassifyNavigation, BlobAddressesOnlyOfTheOriginOrTheLocalPages) {
  const Case cases[] = {
      {"blob:https://app.orlix.example/8d2c-41", V::allow},
      {"blob:https://app.orlix.example:443/8d2c#part", V::allow},
      {"BLOB:https://APP.orlix.example/8d2c", V::allow},
      {"blob:app://pages.invalid/77aa", V::allow},
      // A frame of another origin makes its own blob and sends the top window there.
      {"blob:https://widgets.example/8d2c", V::deny},
      {"blob:https://sub.app.orlix.example/8d2c", V::deny},
      {"blob:http://app.orlix.example/8d2c", V::deny},
      {"blob:https://app.orlix.example:8443/8d2c", V::deny},
      {"blob:app://pages.invalid:8080/77aa", V::deny},
      {"blob:app://elsewhere/77aa", V::deny},
      {"blob:http://pages.invalid/77aa", V::deny},
      // Opaque origins (sandboxed frames, data: documents) and no origin at all.
      {"blob:null/8d2c", V::deny},
      {"blob:8d2c", V::deny},
      {"blob:", V::deny},
      {"blob:blob:https://app.orlix.example/8d2c", V::deny},
  };
  for (const Case& c : cases)
    EXPECT_EQ(verdict_name(classify_navigation(c.address, kOrigin, kRules)), verdict_name(c.want)) << c.address;

  // A loopback origin's own blobs; with no usable origin only the local pages' remain.
  EXPECT_EQ(classify_navigation("blob:http://127.0.0.1:5173/8d2c", "http://127.0.0.1:5173", kRules), V::allow);
  // Only the port differs from the origin, 5174 against 5173, and that is enough to make it
  // another server's blob.
  EXPECT_EQ(classify_navigation("blob:http://127.0.0.1:5174/8d2c", "http://127.0.0.1:5173", kRules), V::deny);
  // The local-page check comes before the origin is parsed, so this verdict does not depend on the
  // origin.
  EXPECT_EQ(classify_navigation("blob:app://pages.invalid/77aa", "", kRules), V::allow);
  EXPECT_EQ(classify_navigation("blob:https://app.orlix.example/8d2c", "", kRules), V::deny);
}

TEST(ClassifyNavigation, UnparseableOriginDeniesAllButTheFixedAllowances) {
  EXPECT_EQ(classify_navigation("https://app.orlix.example/", "not an origin", kRules), V::deny);
  EXPECT_EQ(classify_navigation("https://example.com/", "", kRules), V::deny);
  // Rules before the origin still apply.
  EXPECT_EQ(classify_navigation("app://pages.invalid/blank.html", "", kRules, NavigationStarter::shell),
            V::allow);
  // Returned before the origin is looked at.
  EXPECT_EQ(classify_navigation("about:blank", "", kRules), V::allow);
}

TEST(DecideNavigation, CarriesTheSerialisedUrlThatWasJudged) {
  // Tabs and newlines inside the text are dropped by the parser: the text the
  // hook got is not what was judged, so it is the serialised form that goes out.
  auto d = decide_navigation(" https://Example.COM/a\tb\n?q=1 ", kOrigin, kRules);
  EXPECT_EQ(d.verdict, V::external);
  // The outer spaces are trimmed, the host is lower-cased, and the tab and newline vanish, so
  // "/a\tb\n?q=1" becomes "/ab?q=1".
  EXPECT_EQ(d.url, "https://example.com/ab?q=1");

  auto sign_in = decide_navigation("https://accounts.google.com", kOrigin, kRules);
  EXPECT_EQ(sign_in.verdict, V::external_sign_in);
  // The parser gives an https address without a path the path "/", so the serialised text is one
  // character longer than the input.
  EXPECT_EQ(sign_in.url, "https://accounts.google.com/");

  // An address that does not parse yields a default NavigationDecision, so there is no text that a
  // caller could pass on by mistake.
  auto bad = decide_navigation("no url", kOrigin, kRules);
  EXPECT_EQ(bad.verdict, V::deny);
  EXPECT_EQ(bad.url, "");
}

// With another host in the rules, the usual provider becomes an ordinary external site.
// "LOGIN.example" still matches because the parser lower-cases the address; the host in the rules
// is compared as given, so it has to be written in lower case.
TEST(ClassifyNavigation, SignInHostIsTheRulesOwn) {
  NavigationRules rules = kRules;
  rules.sign_in_host = "login.example";
  EXPECT_EQ(classify_navigation("https://login.example/", kOrigin, rules), V::external_sign_in);
  EXPECT_EQ(classify_navigation("https://accounts.google.com/", kOrigin, rules), V::external);
  EXPECT_EQ(classify_navigation("https://LOGIN.example/", kOrigin, rules), V::external_sign_in);
}

}  // namespace
}  // namespace orlix::navigation
