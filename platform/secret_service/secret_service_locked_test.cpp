// The Secret Service store against a locked keyring: never "no entry",
// never a prompt, nothing removed.

#include <gtest/gtest.h>

#include <ostream>

#include "platform/secret_service/secret_service_store.hpp"
#include "testing/keyring_session.hpp"

namespace orlix::platform {

// gtest shows the message of a failure, not its bytes.
void PrintTo(const CredentialError& error, std::ostream* os) { *os << error.message; }

namespace {

TEST(SecretServiceLockedTest, ALockedKeyringIsNotAccessibleForEveryOperation) {
  testing::KeyringSession session;
  CredentialStore& store = secret_service_store();
  const CredentialEntry kept = *credential_entry("com.orlix.desktop.test", "kept");
  const CredentialEntry absent = *credential_entry("com.orlix.desktop.test", "absent");
  ASSERT_TRUE(store.write(kept, "secret").has_value());
  session.lock_default_keyring();

  const CredentialError locked = keyring_locked();
  EXPECT_EQ(locked.message, "Couldn't access platform storage: the system keyring is locked");
  EXPECT_EQ(store.read(kept).error(), locked);
  EXPECT_EQ(store.write(kept, "other").error(), locked);
  EXPECT_EQ(store.remove(kept).error(), locked);
  // A new item cannot go into a locked collection either.
  EXPECT_EQ(store.write(absent, "new").error(), locked);

  const auto listed = session.secret_tool({"search", "--all", "target", kept.target});
  EXPECT_NE(listed.output.find("attribute.target = " + kept.target), std::string::npos) << listed.output;
}

}  // namespace
}  // namespace orlix::platform
