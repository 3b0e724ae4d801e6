// The bridge token in a real Secret Service (a private gnome-keyring); each
// test runs in a process of its own.
#include <gtest/gtest.h>

#include "app/token/bridge_token_store.hpp"
#include "platform/secret_service/secret_service_store.hpp"
#include "testing/keyring_session.hpp"

namespace orlix::app {
namespace {

// What a read gives, in one comparable text.
std::string read_text(bridge_tool::TokenStore& store) {
  auto read = store.read();
  if (!read) return "error: " + read.error();
  // Success has two layers: an empty optional means no token, while a stored empty token would
  // read as "token: ".
  return *read ? "token: " + **read : "none";
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class BridgeTokenKeyring : public ::testing::Test {
 protected:
  // Declared before tokens_, so the private keyring is up before secret_service_store() is called
  // and goes away after the token store.
  orlix::testing::KeyringSession session_;
  CredentialTokenStore tokens_{platform::secret_service_store()};
};

TEST_F(BridgeTokenKeyring, GivesBackEveryByteAndTheStoredLine) {
  EXPECT_EQ(bridge_tool::token_state_of(bridge_tool::token_status(tokens_)).line, bridge_tool::kMissingLine);
  // Thirteen bytes: twelve written ones and the literal's closing NUL. The explicit length is
  // needed because the NUL after the a would end a plain C string there.
  const std::string token("a\0b \xF0\x9F\x98\x80 \xE2\x80\x94", 13);
  ASSERT_TRUE(tokens_.store(token));
  EXPECT_EQ(read_text(tokens_), "token: " + token);
  const bridge_tool::TokenState state = bridge_tool::token_state_of(bridge_tool::token_status(tokens_));
  EXPECT_EQ(state.line, "A token for this machine is stored in the system keyring");
  EXPECT_TRUE(state.can_forget);
  ASSERT_TRUE(tokens_.forget());
  EXPECT_EQ(read_text(tokens_), "none");
}

TEST_F(BridgeTokenKeyring, TakesTwelveHundredEightyUnitsAndNotOneMore) {
  // A character outside the Basic Multilingual Plane counts two units.
  const std::string longest = repeat("\xF0\x9F\x98\x80", 639) + "ab";
  // 639 characters of two units plus a and b make 1,280 units, though 2,558 bytes in UTF-8; the c
  // added below makes 1,281.
  ASSERT_TRUE(tokens_.store(longest));
  EXPECT_EQ(read_text(tokens_), "token: " + longest);
  auto refused = tokens_.store(longest + "c");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            platform::too_long_error("password encoded as UTF-16", 2 * platform::kMaxSecretUtf16Units).message)
      << refused.error().message;
  // The refused write must leave the earlier token whole, neither cut short nor removed.
  EXPECT_EQ(read_text(tokens_), "token: " + longest);
}

TEST_F(BridgeTokenKeyring, ForgettingWhatWasNeverStoredSucceeds) {
  EXPECT_TRUE(tokens_.forget());
  EXPECT_EQ(bridge_tool::token_status(tokens_), bridge_tool::Credential::missing);
}

}  // namespace
}  // namespace orlix::app
