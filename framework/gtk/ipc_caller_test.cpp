/*
 * Checks the origin text computed for an address and the caller verdict built on it, mostly
 * through tables of cases whose failures print the URL or the row's name.
 */
#include "framework/gtk/ipc_caller.hpp"

#include <gtest/gtest.h>

namespace orlix::fw::gtk {
namespace {

TEST(BrowserOrigin, SerialisesAsWebKitSendsIt) {
  struct Case {
    std::string_view url;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8123/index.html?q#f", "http://127.0.0.1:8123"},
      {"HTTPS://App.Example.com:443/x", "https://app.example.com"},
      {"https://app.example.com:8443/", "https://app.example.com:8443"},
      {"app://pages.invalid/settings.html", "app://pages.invalid"},
      {"tool://viewer.invalid:9/x", "tool://viewer.invalid:9"},
      {"about:blank", std::nullopt},
      {"data:text/html,hi", std::nullopt},
      {"file:///tmp/a.html", std::nullopt},
      {"blob:https://a.example/uuid", std::nullopt},
      {"custom:opaque-path", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(browser_origin(c.url), c.want) << c.url;
}

TEST(IpcCaller, OnlyTheTopDocumentsOriginCountsAsTheTopFrame) {
  constexpr std::string_view kTop = "http://127.0.0.1:8123/main.html";
  struct Case {
    std::string_view name;
    std::optional<std::string_view> origin;
    std::string_view top;
    bool top_frame;
    std::string_view frame_url;
  };
  // The match is exact text, so a different host, a different port or one trailing slash makes a
  // sub-frame call, with the header itself as frame_url. On a match, frame_url is the full top
  // address instead.
  const Case cases[] = {
      {"same origin", "http://127.0.0.1:8123", kTop, true, kTop},
      {"cross-origin frame", "http://localhost:8123", kTop, false, "http://localhost:8123"},
      {"other port", "http://127.0.0.1:8124", kTop, false, "http://127.0.0.1:8124"},
      {"sandboxed frame", "null", kTop, false, "null"},
      {"opaque top never matches", "null", "about:blank", false, "null"},
      {"trailing slash is not an origin", "http://127.0.0.1:8123/", kTop, false,
       "http://127.0.0.1:8123/"},
      {"local page", "app://pages.invalid", "app://pages.invalid/blank.html", true,
       "app://pages.invalid/blank.html"},
      {"local frame in remote page", "app://pages.invalid", kTop, false, "app://pages.invalid"},
  };
  for (const auto& c : cases) {
    auto who = ipc_caller(c.origin, c.top);
    // ASSERT rather than EXPECT, because the next lines dereference `who`; an empty one ends the
    // test at that row.
    ASSERT_TRUE(who.has_value()) << c.name;
    EXPECT_EQ(who->top_frame, c.top_frame) << c.name;
    EXPECT_EQ(who->frame_url, c.frame_url) << c.name;
  }
}

// An absent header is not the same as the text "null", which does yield a caller, reported as a
// sub-frame.
TEST(IpcCaller, ARequestWithoutOriginIsNoPageCall) {
  EXPECT_FALSE(ipc_caller(std::nullopt, "http://127.0.0.1:8123/").has_value());
}

}  // namespace
}  // namespace orlix::fw::gtk
