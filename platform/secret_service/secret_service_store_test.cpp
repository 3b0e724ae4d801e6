// The Secret Service store against a real gnome-keyring on a private bus.

#include "platform/secret_service/secret_service_store.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "testing/keyring_session.hpp"

namespace orlix::platform {

// gtest shows the message of a failure, not its bytes.
void PrintTo(const CredentialError& error, std::ostream* os) { *os << error.message; }

namespace {

using testing::KeyringSession;

// Exercises write, read and remove end to end, with secret_tool as a second view of the same
// keyring that can plant items and list what the store left. One session serves the whole suite
// and the store is the process-wide one, so stored items outlive the test that made them. Each
// test therefore works under account names of its own, and a new test must pick an unused one.
class SecretServiceStoreTest : public ::testing::Test {
 protected:
  // Has to run before the first store call: the store connects on that call, and libsecret then
  // shares the connection across the process.
  static void SetUpTestSuite() { session_ = new KeyringSession(); }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

  // The result is dereferenced unchecked, so pass only accounts that credential_entry accepts.
  static CredentialEntry entry(std::string_view account) {
    return *credential_entry("com.orlix.desktop.test", account);
  }

  static KeyringSession* session_;
  CredentialStore& store_ = secret_service_store();
};

KeyringSession* SecretServiceStoreTest::session_ = nullptr;

TEST_F(SecretServiceStoreTest, SecretsRoundTripAsTheirBytes) {
  const struct {
    std::string_view account;
    // A std::string with an explicit length, because a plain literal would end at the NUL: 6 + 1 +
    // 5 = 12 bytes, where "before" alone would be 6.
    std::string secret;
  } cases[] = {
      {"plain", "s3cret"},
      {"nul", std::string("before\0after", 12)},
      {"astral", "\xF0\x9F\x94\x91 key \xC3\xA9"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    const CredentialEntry e = entry(c.account);
    const auto written = store_.write(e, c.secret);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(store_.read(e), c.secret);
  }
}

// Read gets there through newest() returning null, remove through its own check for an empty list.
TEST_F(SecretServiceStoreTest, NothingStoredIsNoEntryForReadAndRemove) {
  const CredentialEntry e = entry("never-stored");
  EXPECT_EQ(store_.read(e).error(), no_entry_error());
  EXPECT_EQ(store_.remove(e).error(), no_entry_error());
}

TEST_F(SecretServiceStoreTest, OverwriteAndRemove) {
  const CredentialEntry e = entry("overwrite");
  ASSERT_TRUE(store_.write(e, "first").has_value());
  // This write finds the first item and takes the branch of write_now that sets only the secret,
  // without creating anything.
  ASSERT_TRUE(store_.write(e, "second").has_value());
  EXPECT_EQ(store_.read(e), "second");
  // One item, not two: secret-tool sees a single one.
  const auto listed = session_->secret_tool({"search", "--all", "target", e.target});
  EXPECT_EQ(listed.exit_code, 0);
  // Equal first and last positions mean the text occurs no more than once; a second item with this
  // secret would move rfind further on.
  EXPECT_EQ(listed.output.find("secret = second"), listed.output.rfind("secret = second"));
  ASSERT_TRUE(store_.remove(e).has_value());
  EXPECT_EQ(store_.read(e).error().kind, CredentialErrorKind::no_entry);
}

TEST_F(SecretServiceStoreTest, LengthLimitCountsUtf16Units) {
  const CredentialEntry e = entry("limits");
  // 1,278 ASCII characters and one astral character: exactly 1,280 units.
  const std::string at_limit = std::string(1278, 'a') + "\xF0\x9F\x98\x80";
  EXPECT_TRUE(store_.write(e, at_limit).has_value());
  EXPECT_EQ(store_.read(e), at_limit);
  // One unit over: 1,279 + 2 for the surrogate pair = 1,281. At two bytes a unit the limit of
  // 1,280 is the 2,560 in the message.
  const std::string over = std::string(1279, 'a') + "\xF0\x9F\x98\x80";
  // check_secret refuses before run_bounded starts a thread, so the keyring is never asked.
  const auto refused = store_.write(e, over);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, CredentialErrorKind::too_long);
  EXPECT_EQ(refused.error().message, "Value of 'password encoded as UTF-16' is longer than the platform limit of 2560 chars");
  EXPECT_EQ(store_.read(e), at_limit);  // a refused write changes nothing
  // The byte 0xFF cannot occur in UTF-8. Only check_secret can give this error on a write, as
  // write_now has no such result.
  EXPECT_EQ(store_.write(e, "\xFF").error(), bad_encoding_error());
}

// The planted item has no service or account attribute, so it is found only because search passes
// the target alone and the schema does not match on its name.
TEST_F(SecretServiceStoreTest, AnItemOfAnotherToolIsFoundAndKeepsItsAttributes) {
  const CredentialEntry e = entry("foreign");
  ASSERT_EQ(session_->secret_tool({"store", "--label=Made elsewhere", "target", e.target, "user", "someone-else",
                                   "comment", "kept"},
                                  "theirs")
                .exit_code,
            0);
  EXPECT_EQ(store_.read(e), "theirs");
  ASSERT_TRUE(store_.write(e, "ours").has_value());
  const auto listed = session_->secret_tool({"search", "--all", "target", e.target});
  EXPECT_NE(listed.output.find("label = Made elsewhere"), std::string::npos) << listed.output;
  // Had write_now created an item instead, attributes_of would have given that one the user
  // "foreign".
  EXPECT_NE(listed.output.find("attribute.user = someone-else"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("attribute.comment = kept"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("secret = ours"), std::string::npos) << listed.output;
}

// Covers the creating branch of write_now, where account and user are both filled from the entry's
// account.
TEST_F(SecretServiceStoreTest, ANewItemCarriesTheEntryAttributes) {
  const CredentialEntry e = entry("attributes");
  ASSERT_TRUE(store_.write(e, "x").has_value());
  const auto listed = session_->secret_tool({"search", "--all", "target", e.target});
  EXPECT_NE(listed.output.find("attribute.service = com.orlix.desktop.test"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("attribute.account = attributes"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("attribute.user = attributes"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("schema = com.orlix.desktop.Credential"), std::string::npos) << listed.output;
}

TEST_F(SecretServiceStoreTest, StoredBytesThatAreNotUtf8AreBadEncoding) {
  const CredentialEntry e = entry("not-utf8");
  // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte. The item is planted with
  // secret-tool because the store's own write checks its input.
  ASSERT_EQ(session_->secret_tool({"store", "--label=bad", "target", e.target}, "\xC3\x28").exit_code, 0);
  EXPECT_EQ(store_.read(e).error(), bad_encoding_error());
}

// newest() orders by created, then modified, then object path, so equal stamps still give read and
// write the same item. Overwriting it does not lower its place, which is why the later read sees
// "written".
TEST_F(SecretServiceStoreTest, SeveralItemsUnderOneTarget) {
  const CredentialEntry e = entry("several");
  // Different attributes beside the target make secret-tool keep both.
  ASSERT_EQ(session_->secret_tool({"store", "--label=old", "target", e.target, "n", "1"}, "old").exit_code, 0);
  ASSERT_EQ(session_->secret_tool({"store", "--label=new", "target", e.target, "n", "2"}, "new").exit_code, 0);
  const auto read = store_.read(e);
  ASSERT_TRUE(read.has_value());
  // Both were made within the same second at times: either is "newest" by
  // its stamp, but a write goes to the one a read sees.
  ASSERT_TRUE(store_.write(e, "written").has_value());
  EXPECT_EQ(store_.read(e), "written");
  ASSERT_TRUE(store_.remove(e).has_value());
  // If remove deleted just the newest item, this read would return the secret of the other one.
  EXPECT_EQ(store_.read(e).error().kind, CredentialErrorKind::no_entry);
  EXPECT_EQ(session_->secret_tool({"search", "--all", "target", e.target}).output, "");
}

}  // namespace
}  // namespace orlix::platform
