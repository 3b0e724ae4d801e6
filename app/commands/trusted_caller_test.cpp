// The trusted-caller check compares parsed origins, not text.
#include "app/commands/trusted_caller.hpp"

#include <gtest/gtest.h>

namespace orlix::app {
namespace {

// One caller and the verdict expected for it.
struct Case {
  std::string_view label;
  std::string_view url;
  bool trusted;
};

TEST(TrustedCallerTest, OnlyTheMainWindowOnTheOriginPasses) {
  constexpr std::string_view kOrigin = "https://app.orlix.example";
  constexpr Case kCases[] = {
      {"main", "https://app.orlix.example/workspace", true},
      {"main", "https://APP.orlix.example:443/x?y#z", true},
      {"main", "https://app.orlix.example", true},
      {"settings", "https://app.orlix.example/workspace", false},
      {"Main", "https://app.orlix.example/workspace", false},
      {"main", "http://app.orlix.example/workspace", false},
      {"main", "https://app.orlix.example:8443/workspace", false},
      {"main", "https://app.orlix.example.evil.test/workspace", false},
      {"main", "https://app.orlix.example@evil.test/", false},
      {"main", "https://evil.test/https://app.orlix.example", false},
      {"main", "app://pages.invalid/blank.html", false},
      {"main", "about:blank", false},
      {"main", "", false},
      {"main", "not a url", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(is_trusted_main_page(c.label, c.url, kOrigin), c.trusted) << c.label << " " << c.url;
  }
}

TEST(TrustedCallerTest, PortsAndLoopbackOriginsCompareByTuple) {
  EXPECT_TRUE(is_trusted_main_page("main", "http://localhost:5173/workspace", "http://localhost:5173"));
  EXPECT_FALSE(is_trusted_main_page("main", "http://localhost:5174/workspace", "http://localhost:5173"));
  EXPECT_TRUE(is_trusted_main_page("main", "http://[::1]:8080/", "http://[::1]:8080"));
  EXPECT_FALSE(is_trusted_main_page("main", "http://127.0.0.1:8080/", "http://[::1]:8080"));
}

}  // namespace
}  // namespace orlix::app
