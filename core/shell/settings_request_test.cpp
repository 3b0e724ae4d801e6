// desktop_settings' request: the two operations, their refusals, and the
// repeats that only the raw call text shows.
#include "core/shell/settings_request.hpp"

#include <gtest/gtest.h>

namespace orlix::shell {
namespace {

// Each raw text goes through read_settings_call_request, so the member lookup, the strict parse
// and the field checks are tested together. Refusals are compared whole, so a changed word in the
// shared wording helpers fails here too.
TEST(SettingsRequestTest, ReadsTheTwoOperationsAndRefusesTheRest) {
  struct Case {
    std::string_view raw;
    // Two levels of optional: DesktopSettingsRequest{} is an accepted get_state, whose set_enabled
    // is empty, while nullopt means no request at all.
    std::optional<DesktopSettingsRequest> want;  // nothing: refused with `refusal`
    // Compared only when `want` is empty; accepted rows leave it blank.
    std::string_view refusal;
  };
  // The get_state rows carry an `enabled` of the wrong type and an x given twice, both of which
  // set_enabled would refuse. One set_enabled row puts `enabled` before `operation`, since key
  // order must not matter.
  const Case cases[] = {
      {R"({"request":{"operation":"get_state"}})", DesktopSettingsRequest{}, ""},
      {R"({"request":{"operation":"get_state","enabled":1,"x":[]}})", DesktopSettingsRequest{}, ""},
      {R"({"request":{"x":1,"operation":"get_state","x":2}})", DesktopSettingsRequest{}, ""},
      {R"({"request":{"operation":"set_enabled","enabled":false}})", DesktopSettingsRequest{.set_enabled = false},
       ""},
      {R"({"request":{"enabled":true,"operation":"set_enabled"}})", DesktopSettingsRequest{.set_enabled = true},
       ""},
      {R"({"request":{"operation":"set_enabled","enabled":1}})", std::nullopt,
       "invalid type: integer `1`, expected a boolean"},
      {R"({"request":{"operation":"set_enabled","enabled":null}})", std::nullopt,
       "invalid type: null, expected a boolean"},
      {R"({"request":{"operation":"set_enabled"}})", std::nullopt, "missing field `enabled`"},
      {R"({"request":{"operation":"set_enabled","enabled":true,"extra":0}})", std::nullopt,
       "unknown field `extra`, expected `enabled`"},
      {R"({"request":{"operation":"set_enabled","enabled":true,"enabled":false}})", std::nullopt,
       "duplicate field `enabled`"},
      {R"({"request":{"operation":"toggle"}})", std::nullopt,
       "unknown variant `toggle`, expected `get_state` or `set_enabled`"},
      {R"({"request":{"operation":7}})", std::nullopt, "invalid type: integer `7`, expected variant identifier"},
      {R"({"request":{"enabled":true}})", std::nullopt, "missing field `operation`"},
      {R"({"request":["get_state"]})", std::nullopt, "invalid type: sequence, expected internally tagged enum"},
      // The parsed value would keep the last copy; the call text shows both.
      {R"({"request":{"operation":"get_state","operation":"set_enabled","enabled":true}})", std::nullopt,
       "duplicate field `operation`"},
      {R"({"request":{"operation":"get_state"},"request":{"operation":"get_state"}})", std::nullopt,
       "duplicate field `request`"},
      {R"({"other":1})", std::nullopt, "missing field `request`"},
  };
  for (const Case& c : cases) {
    auto got = read_settings_call_request(c.raw);
    if (c.want) {
      // ASSERT and not EXPECT, because the next line dereferences the result, which needs a value.
      // A failure ends the whole test, so later rows do not run.
      ASSERT_TRUE(got.has_value()) << c.raw << ": " << got.error().message;
      EXPECT_EQ(*got, *c.want) << c.raw;
    } else {
      // The same guard the other way round: error() may be read only from a refused result.
      ASSERT_FALSE(got.has_value()) << c.raw;
      EXPECT_EQ(got.error().message, c.refusal) << c.raw;
    }
  }
}

}  // namespace
}  // namespace orlix::shell
