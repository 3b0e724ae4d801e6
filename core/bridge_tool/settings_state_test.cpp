/*
 * Checks both payloads, mostly as dumped text, so that a reordered key fails just as a wrong value
 * does.
 */
#include "core/bridge_tool/settings_state.hpp"

#include <gtest/gtest.h>

namespace orlix::bridge_tool {
namespace {

using supervisor::BridgeState;

TEST(SettingsState, PayloadsKeepTheirKeysInOrder) {
  EXPECT_EQ(bridge_state_payload(BridgeState::off()).dump(),
            R"({"line":"Off","detail":null,"link":null,"on":false})");
  // A failed bridge still counts as on: the flag says that the state is not Off, not that a
  // connection exists.
  EXPECT_EQ(bridge_state_payload(BridgeState::failed("why")).dump(),
            R"({"line":"The bridge failed to start","detail":"why","link":null,"on":true})");
  EXPECT_EQ(bridge_state_payload(BridgeState::connected("f", "v"))["line"], "Connected \u00B7 f \u00B7 v");

  EXPECT_EQ(write_settings_state(settings_state_of(BridgeState::off(), false)).dump(),
            R"({"enabled":false,"available":false,"line":"Off","detail":null})");
  // Here both flags are true, against both false above.
  EXPECT_EQ(write_settings_state(settings_state_of(BridgeState::failed("x"), true)).dump(),
            R"({"enabled":true,"available":true,"line":"The bridge failed to start","detail":"x"})");
}

}  // namespace
}  // namespace orlix::bridge_tool
