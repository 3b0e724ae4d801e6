/*
 * Runs accepted and refused addresses through the one check. The refused rows vary one thing at a
 * time, such as upper case, a leading space, another scheme, missing slashes or a missing host, so
 * a failure points to the rule that broke.
 */
#include "core/bridge_tool/base_address.hpp"

#include <gtest/gtest.h>

namespace orlix::bridge_tool {
namespace {

TEST(BaseAddress, HttpsAnywhereHttpOnlyOnThisMachine) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://orlix.example", true},
      {"https://orlix.example/app/", true},
      {"http://127.0.0.1:3000", true},
      {"http://localhost:8080/x", true},
      {"http://[::1]:5173", true},
      {"http://orlix.example", false},  // the token would cross the network in the clear
      {"http://10.0.0.2", false},
      {"HTTPS://orlix.example", false},
      {" https://orlix.example", false},
      {"ftp://orlix.example", false},
      {"https://", false},
      {"http://", false},
      {"https:orlix.example", false},
      {"", false},
  };
  for (const auto& [address, want] : cases) EXPECT_EQ(is_bridge_base_address(address), want) << address;
}

}  // namespace
}  // namespace orlix::bridge_tool
