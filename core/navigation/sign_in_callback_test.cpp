/*
 * Checks the conversion of callback links and the filter for the `next` path with tables of input
 * and expected output. The link table runs against one fixed origin and compares whole addresses,
 * so a change in path, key order or encoding fails it. A separate test varies the origin.
 */
#include "core/navigation/sign_in_callback.hpp"

#include <gtest/gtest.h>

namespace orlix::navigation {
namespace {

constexpr std::string_view kAppOrigin = "https://app.orlix.example";
// Ends in "?", so the table lists only what follows. An accepted link always has a query, because
// it must carry a `code` or `error` pair.
constexpr std::string_view kTarget = "https://app.orlix.example/auth/callback?";

struct CallbackCase {
  std::string_view link;
  std::optional<std::string_view> want_query;  // after kTarget; nullopt: no target
};

TEST(SignInCallbackUrl, LinkTable) {
  const CallbackCase cases[] = {
      // Carried keys in their own order, first of each only; the rest dropped.
      {"orlix://auth/callback?state=x&code=abc&next=/sheets/42&code=second", "code=abc&next=%2Fsheets%2F42"},
      {"orlix://auth/callback?next=/a&error_description=Access denied&error=denied",
       "error=denied&error_description=Access+denied&next=%2Fa"},
      {"orlix://auth/callback?error_code=403&code=c", "code=c&error_code=403"},
      // Form decoding of the link, form encoding of the target.
      {"orlix://auth/callback?code=a%2Bb+c%26d", "code=a%2Bb+c%26d"},
      {"orlix://auth/callback?code=%E2%82%AC", "code=%E2%82%AC"},
      // An empty value counts as found; a bare name is an empty value.
      {"orlix://auth/callback?code=", "code="},
      {"orlix://auth/callback?error", "error="},
      // `next` goes through the safe-path check; no default when absent.
      {"orlix://auth/callback?code=1&next=//evil.example", "code=1&next=%2Fdashboard"},
      {"orlix://auth/callback?code=1&next=%20/sheets%20", "code=1&next=%2Fsheets"},
      {"orlix://auth/callback?code=1", "code=1"},
      // The accepted spellings of host and path.
      {"orlix:auth/callback?code=1", "code=1"},
      {"orlix:///auth/callback/?code=1", "code=1"},
      {"orlix://auth//callback//?code=1", "code=1"},
      {"orlix://auth/x/callback?code=1", std::nullopt},
      {"orlix://auth/callback/?code=1", "code=1"},
      {"ORLIX://auth/callback?code=1", "code=1"},
      {"  orlix://auth/callback?code=1\n", "code=1"},
      {"orlix://auth/callback?code=1#frag", "code=1"},
      // Not a sign-in callback.
      {"orlix://auth/callback?next=/a", std::nullopt},
      {"orlix://auth/callback", std::nullopt},
      {"orlix://AUTH/callback?code=1", std::nullopt},
      {"orlix://auth/Callback?code=1", std::nullopt},
      {"orlix://auth/callback/extra?code=1", std::nullopt},
      {"orlix://callback?code=1", std::nullopt},
      {"https://app.orlix.example/auth/callback?code=1", std::nullopt},
      {"notorlix://auth/callback?code=1", std::nullopt},
      {"not a link", std::nullopt},
      {"", std::nullopt},
  };
  for (const CallbackCase& c : cases) {
    auto got = sign_in_callback_url(c.link, kAppOrigin);
    if (!c.want_query) {
      EXPECT_FALSE(got.has_value()) << c.link << " gave " << got.value_or("");
      continue;
    }
    // ASSERT, because the next line dereferences the result; a missing target ends the test here.
    ASSERT_TRUE(got.has_value()) << c.link;
    EXPECT_EQ(*got, std::string(kTarget) + std::string(*c.want_query)) << c.link;
  }
}

// The origin's scheme and port must survive into the target, and an origin that does not parse
// gives no target even for a good link.
TEST(SignInCallbackUrl, TargetIsOnTheOriginWhateverItCarries) {
  EXPECT_EQ(sign_in_callback_url("orlix://auth/callback?code=1", "http://127.0.0.1:5173"),
            "http://127.0.0.1:5173/auth/callback?code=1");
  EXPECT_EQ(sign_in_callback_url("orlix://auth/callback?code=1", "not an origin"), std::nullopt);
}

TEST(SafeNextPath, Table) {
  struct PathCase {
    std::string_view text;
    std::string_view want;
  };
  const PathCase cases[] = {
      {"/", "/"},
      {"/sheets/42?tab=2#a", "/sheets/42?tab=2#a"},
      {"  /sheets  ", "/sheets"},
      {"\u3000/x\u00A0", "/x"},
      {"/a b", "/a b"},
      {"//evil.example", "/dashboard"},
      {"/\\evil.example", "/dashboard"},
      {"https://evil.example/", "/dashboard"},
      {"sheets/42", "/dashboard"},
      {"", "/dashboard"},
      {"   ", "/dashboard"},
      {"/a\nb", "/dashboard"},
      {"/a\tb", "/dashboard"},
      {"/a\x7F", "/dashboard"},
      {"/a\u0085b", "/dashboard"},
      {"/a\u009Fb", "/dashboard"},
      {"/a\u00A0b", "/a\u00A0b"},
      {"/\u20AC", "/\u20AC"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(safe_next_path(c.text), c.want) << "text: \"" << c.text << "\"";
}

}  // namespace
}  // namespace orlix::navigation
