#include "app/token/bridge_token_store.hpp"

#include <gtest/gtest.h>

#include "platform/memory_credential_store.hpp"

namespace orlix::app {
namespace {

using bridge_tool::Credential;
using platform::CredentialOp;

// What a read gives, in one comparable text.
std::string read_text(bridge_tool::TokenStore& store) {
  auto read = store.read();
  if (!read) return "error: " + read.error();
  return *read ? "token: " + **read : "none";
}

const platform::CredentialEntry kEntry = *platform::credential_entry("Orlix Desktop", "staad-bridge");

TEST(BridgeTokenStore, KeepsTheTokenUnderItsOwnEntryAsStored) {
  platform::MemoryCredentialStore memory;
  CredentialTokenStore tokens(memory);
  EXPECT_EQ(kEntry.target, "staad-bridge.Orlix Desktop");
  EXPECT_EQ(read_text(tokens), "none");
  EXPECT_EQ(bridge_tool::token_status(tokens), Credential::missing);

  const std::string token("t\0k \xF0\x9F\x98\x80", 8);
  ASSERT_TRUE(tokens.store(token));
  EXPECT_EQ(memory.secret(kEntry), token);
  EXPECT_EQ(read_text(tokens), "token: " + token);
  EXPECT_EQ(bridge_tool::token_status(tokens), Credential::stored);

  ASSERT_TRUE(tokens.forget());
  EXPECT_EQ(memory.secret(kEntry), std::nullopt);
  // Nothing stored is forgotten already.
  EXPECT_TRUE(tokens.forget());
}

TEST(BridgeTokenStore, PassesTheStoresFailuresOnUnchanged) {
  platform::MemoryCredentialStore memory;
  CredentialTokenStore tokens(memory);
  memory.put(kEntry, "old");
  const platform::CredentialError locked = platform::keyring_locked();
  memory.fail(CredentialOp::read, locked);
  memory.fail(CredentialOp::write, locked);
  memory.fail(CredentialOp::remove, locked);

  EXPECT_EQ(read_text(tokens), "error: " + locked.message);
  EXPECT_EQ(bridge_tool::token_status(tokens), Credential::unavailable);
  auto stored = tokens.store("new");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message, locked.message);
  auto forgotten = tokens.forget();
  ASSERT_FALSE(forgotten);
  EXPECT_EQ(forgotten.error().message, locked.message);
  EXPECT_EQ(memory.secret(kEntry), "old");
}

}  // namespace
}  // namespace orlix::app
