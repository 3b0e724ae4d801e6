// The bridge token with no Secret Service on the bus address it is given.
#include <gtest/gtest.h>

#include "app/token/bridge_token_store.hpp"
#include "platform/secret_service/secret_service_store.hpp"

namespace orlix::app {
namespace {

TEST(BridgeTokenNoKeyring, ReadsUnavailableAndPassesTheStoresTextOn) {
  CredentialTokenStore tokens(platform::secret_service_store());
  const std::string unavailable = platform::keyring_not_available().message;
  const bridge_tool::TokenState state = bridge_tool::token_state_of(bridge_tool::token_status(tokens));
  EXPECT_EQ(state.line, "This build has nowhere to keep a token");
  EXPECT_FALSE(state.can_forget);
  auto stored = tokens.store("t");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message, unavailable);
  auto forgotten = tokens.forget();
  ASSERT_FALSE(forgotten);
  EXPECT_EQ(forgotten.error().message, unavailable);
}

}  // namespace
}  // namespace orlix::app
