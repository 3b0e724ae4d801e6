// desktop_settings' request: the two operations, their refusals, and the
// repeats that only the raw call text shows.
#include "core/shell/settings_request.hpp"

#include <gtest/gtest.h>

namespace orlix::shell {
namespace {

TEST(SettingsRequestTest, ReadsTheTwoOperationsAndRefusesTheRest) {
  struct Case {
    std::string_view raw;
    std::optional<DesktopSettingsRequest> want;  // nothing: refused with `refusal`
    std::string_view refusal;
  };
  const Case cases[] = {
      {R"({"request":{"operation":"get_state"}})", DesktopSettingsRequest{}, ""},
      {R"({"request":{"operation":"get_state","enabled":true}})", DesktopSettingsRequest{}, ""},
      {R"({"request":{"operation":"set_enabled","enabled":false}})", DesktopSettingsRequest{.set_enabled = false}, ""},
      {R"({"request":{"operation":"set_enabled","enabled":true}})", DesktopSettingsRequest{.set_enabled = true}, ""},
      {R"({"request":{"operation":"set_enabled","enabled":1}})", std::nullopt,
       "unknown operation or missing `enabled`"},
      {R"({"request":{"operation":"set_enabled"}})", std::nullopt, "unknown operation or missing `enabled`"},
      {R"({"request":{"operation":"toggle"}})", std::nullopt, "unknown operation or missing `enabled`"},
      {R"({"request":{"enabled":true}})", std::nullopt, "missing field `operation`"},
      {R"({"request":["get_state"]})", std::nullopt, "missing field `operation`"},
      // The parsed value would keep the last copy; the call text shows both.
      {R"({"request":{"operation":"get_state","operation":"set_enabled","enabled":true}})", std::nullopt,
       "duplicate field `operation`"},
      {R"({"request":{"operation":"get_state"},"request":{"operation":"get_state"}})", std::nullopt,
       "duplicate field `request`"},
  };
  for (const Case& c : cases) {
    auto got = read_settings_call_request(c.raw);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.raw << ": " << got.error().message;
      EXPECT_EQ(*got, *c.want) << c.raw;
    } else {
      ASSERT_FALSE(got.has_value()) << c.raw;
      EXPECT_EQ(got.error().message, c.refusal) << c.raw;
    }
  }
}

}  // namespace
}  // namespace orlix::shell
