// The Secret Service store without a Secret Service: each test runs in a
// process of its own (CTest), the first with a bus address that leads
// nowhere, the second with a bus on which no keyring runs.

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>

#include "platform/secret_service/secret_service_store.hpp"
#include "testing/keyring_session.hpp"

namespace orlix::platform {

// gtest shows the message of a failure, not its bytes.
void PrintTo(const CredentialError& error, std::ostream* os) { *os << error.message; }

namespace {

void expect_unavailable_everywhere() {
  CredentialStore& store = secret_service_store();
  const CredentialEntry e = *credential_entry("com.orlix.desktop.test", "absent");
  const CredentialError unavailable = keyring_not_available();
  EXPECT_EQ(unavailable.message, "Couldn't access platform storage: the system keyring is not available");
  const auto read = store.read(e);
  ASSERT_FALSE(read.has_value()) << "read " << *read;
  EXPECT_EQ(read.error(), unavailable);
  const auto written = store.write(e, "x");
  ASSERT_FALSE(written.has_value()) << "write succeeded";
  EXPECT_EQ(written.error(), unavailable);
  const auto removed = store.remove(e);
  ASSERT_FALSE(removed.has_value()) << "remove succeeded";
  EXPECT_EQ(removed.error(), unavailable);
}

TEST(SecretServiceAbsentTest, NoBus) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr);
  ASSERT_STREQ(address, ORLIX_DEAD_BUS_ADDRESS);
  expect_unavailable_everywhere();
}

TEST(SecretServiceAbsentTest, BusWithoutKeyring) {
  testing::KeyringSession session(testing::KeyringSession::Keyring::none);
  expect_unavailable_everywhere();
}

}  // namespace
}  // namespace orlix::platform
