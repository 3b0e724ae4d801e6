#include "core/services/device_grant.hpp"

#include <gtest/gtest.h>

#include "core/services/grant_entry.hpp"
#include "core/services/testing_grant_store.hpp"
#include "platform/memory_credential_store.hpp"

namespace orlix::services {
namespace {

constexpr std::string_view kOrigin = "https://app.orlix.example";
constexpr std::string_view kPrefix = "orlix_device_";

std::string token(char fill = 'A') { return std::string(kPrefix) + std::string(43, fill); }

DeviceGrant grant() {
  return {.origin = std::string(kOrigin), .device_id = "dev", .actor_id = "act", .org_id = "org", .credential = token()};
}

TEST(DeviceGrantTest, ValidationRules) {
  const std::string three_byte = "\xE2\x82\xAC";  // U+20AC
  std::string s42;
  std::string s43;
  for (int i = 0; i < 42; ++i) s42 += three_byte;
  s43 = s42 + three_byte;
  const struct {
    const char* name;
    std::function<void(DeviceGrant&)> change;
    bool ok;
  } cases[] = {
      {"as given", [](DeviceGrant&) {}, true},
      {"128-byte identifiers",
       [](DeviceGrant& g) { g.device_id = g.actor_id = g.org_id = std::string(128, 'i'); }, true},
      {"space and letters", [](DeviceGrant& g) { g.org_id = "Org \xC3\xA9"; }, true},
      {"42 three-byte characters", [&](DeviceGrant& g) { g.device_id = s42; }, true},
      {"43 three-byte characters", [&](DeviceGrant& g) { g.device_id = s43; }, false},
      {"129 bytes", [](DeviceGrant& g) { g.actor_id = std::string(129, 'i'); }, false},
      {"empty", [](DeviceGrant& g) { g.org_id = ""; }, false},
      {"tab", [](DeviceGrant& g) { g.device_id = "a\tb"; }, false},
      {"DEL", [](DeviceGrant& g) { g.device_id = "a\x7F"; }, false},
      {"U+0085", [](DeviceGrant& g) { g.device_id = "a\xC2\x85"; }, false},
      {"U+00A0 is not a control", [](DeviceGrant& g) { g.device_id = "a\xC2\xA0"; }, true},
      {"not UTF-8", [](DeviceGrant& g) { g.device_id = "a\xFF"; }, false},
      {"credential of 55", [](DeviceGrant& g) { g.credential.pop_back(); }, false},
      {"credential of 57", [](DeviceGrant& g) { g.credential += "A"; }, false},
      {"credential alphabet", [](DeviceGrant& g) { g.credential = std::string(kPrefix) + std::string(21, '-') + std::string(22, '_'); }, true},
      {"credential with a dot", [](DeviceGrant& g) { g.credential.back() = '.'; }, false},
      {"another prefix", [](DeviceGrant& g) { g.credential[0] = 'O'; }, false},
      {"another origin", [](DeviceGrant& g) { g.origin = "https://app.orlix.example:444"; }, false},
      {"origin with a slash", [](DeviceGrant& g) { g.origin += "/"; }, false},
  };
  for (const auto& c : cases) {
    DeviceGrant g = grant();
    c.change(g);
    const auto result = validate_device_grant(g, kOrigin, kPrefix);
    EXPECT_EQ(result.has_value(), c.ok) << c.name;
    if (!result) {
      EXPECT_EQ(result.error().message, kGrantInvalidForDeployment) << c.name;
    }
  }
}

TEST(DeviceGrantTest, StoredFormWrittenAndRead) {
  const DeviceGrant g = grant();
  const std::string text = write_stored_grant(g).value();
  EXPECT_EQ(text, R"({"origin":"https://app.orlix.example","deviceId":"dev","actorId":"act","orgId":"org","credential":")" +
                      token() + R"("})");
  EXPECT_EQ(read_stored_grant(text), g);
  EXPECT_EQ(read_stored_grant(text + " \n\r\t"), g);
  EXPECT_EQ(read_stored_grant(R"({"credential":")" + token() +
                              R"(","orgId":"org","actorId":"act","deviceId":"dev","origin":"https://app.orlix.example"})"),
            g);
  EXPECT_EQ(read_stored_grant(R"(["https://app.orlix.example","dev","act","org",")" + token() + R"("])"), g);
  const std::string refused[] = {
      R"({"origin":"o","deviceId":"d","actorId":"a","orgId":"g","credential":"c","extra":"x"})",
      R"({"origin":"o","origin":"o","deviceId":"d","actorId":"a","orgId":"g","credential":"c"})",
      R"({"origin":"o","deviceId":"d","actorId":"a","orgId":"g"})",
      R"({"origin":"o","deviceId":1,"actorId":"a","orgId":"g","credential":"c"})",
      R"(["o","d","a","g"])",
      text + "x",
      "",
  };
  for (const std::string& t : refused) EXPECT_FALSE(read_stored_grant(t).has_value()) << t;
  DeviceGrant bad = g;
  bad.org_id = "\xFF";
  EXPECT_EQ(write_stored_grant(bad).error().message, kGrantNotWritable);
}

class GrantOperationsTest : public ::testing::Test {
 protected:
  base::Result<DeviceGrant> start(std::optional<std::string> credential, std::string device = "dev",
                                  std::string org = "org") {
    return resume_or_store_grant(store_, kOrigin, device, "act", org, credential, kPrefix);
  }
  testing::MemoryGrantStore store_;
};

TEST_F(GrantOperationsTest, StoreThenResume) {
  EXPECT_EQ(start(std::nullopt).error().message, kNoGrantToResume);
  ASSERT_EQ(start(token()), grant());
  EXPECT_EQ(store_.stored(), write_stored_grant(grant()).value());
  EXPECT_EQ(start(std::nullopt), grant());
  EXPECT_EQ(start(std::nullopt, "dev", "other-org").error().message, kGrantMismatch);
  EXPECT_EQ(store_.stored(), write_stored_grant(grant()).value());  // left in place
  // A new credential replaces the stored grant without any comparison.
  EXPECT_EQ(start(token('B'), "other-device").value().device_id, "other-device");
  EXPECT_EQ(stored_device_summary(store_, kOrigin, kPrefix).value(),
            (StoredDevice{.device_id = "other-device", .actor_id = "act", .org_id = "org"}));
}

TEST_F(GrantOperationsTest, RefusedGrantsAreNeverStored) {
  EXPECT_EQ(start(token().substr(1)).error().message, kGrantInvalidForDeployment);
  EXPECT_EQ(start(token(), std::string(129, 'd')).error().message, kGrantInvalidForDeployment);
  EXPECT_EQ(store_.stores, 0);
  store_.fail_store = "Platform failure: org.example.Error";
  EXPECT_EQ(start(token()).error().message, kGrantNotStored);
}

TEST_F(GrantOperationsTest, LoadingTheStoredGrant) {
  EXPECT_EQ(load_stored_grant(store_, kOrigin, kPrefix).value(), std::nullopt);
  store_.text = write_stored_grant(grant()).value() + "\n  ";
  EXPECT_EQ(load_stored_grant(store_, kOrigin, kPrefix).value(), grant());
  // Another deployment: the stored grant no longer loads, with the rule's text.
  EXPECT_EQ(load_stored_grant(store_, "https://other.example", kPrefix).error().message, kGrantInvalidForDeployment);
  EXPECT_EQ(stored_device_summary(store_, "https://other.example", kPrefix).error().message, kGrantInvalidForDeployment);
  store_.text = std::string(kMaxStoredGrantBytes + 1, ' ');
  EXPECT_EQ(load_stored_grant(store_, kOrigin, kPrefix).error().message, kStoredGrantInvalid);
  store_.text = "{\"origin\":1}";
  EXPECT_EQ(load_stored_grant(store_, kOrigin, kPrefix).error().message, kStoredGrantInvalid);
  store_.fail_read = "anything the store says";
  EXPECT_EQ(load_stored_grant(store_, kOrigin, kPrefix).error().message, kStoredGrantUnreadable);
  EXPECT_EQ(start(std::nullopt).error().message, kStoredGrantUnreadable);
  // The keyring's trouble, and only that, is said after the sentence.
  store_.fail_read = std::string(kStoredGrantUnreadable) + " " + std::string(kKeyringTimedOutSentence);
  EXPECT_EQ(start(std::nullopt).error().message, *store_.fail_read);
  store_.fail_store = "whatever " + std::string(kKeyringLockedSentence);
  EXPECT_EQ(start(token()).error().message,
            std::string(kGrantNotStored) + " " + std::string(kKeyringLockedSentence));
}

TEST(GrantEntryTest, CredentialKindsBecomeTheGrantSentences) {
  platform::MemoryCredentialStore credentials;
  GrantEntry entry(credentials);
  const platform::CredentialEntry name = *platform::credential_entry(kGrantService, kGrantAccount);
  EXPECT_EQ(name.target, "device-grant.com.orlix.desktop.services.v1");

  EXPECT_EQ(entry.read().value(), std::nullopt);
  EXPECT_TRUE(entry.remove().has_value()) << "nothing stored counts as removed";
  ASSERT_TRUE(entry.store("grant text").has_value());
  EXPECT_EQ(credentials.secret(name), "grant text");
  EXPECT_EQ(entry.read().value(), "grant text");

  const auto with = [](std::string_view sentence, std::string_view trouble) {
    return std::string(sentence) + " " + std::string(trouble);
  };
  credentials.fail(platform::CredentialOp::read, platform::keyring_locked());
  EXPECT_EQ(entry.read().error().message, with(kStoredGrantUnreadable, kKeyringLockedSentence));
  credentials.fail(platform::CredentialOp::read, platform::bad_encoding_error());
  EXPECT_EQ(entry.read().error().message, kStoredGrantUnreadable);
  credentials.fail(platform::CredentialOp::write,
                   platform::platform_failure("org.freedesktop.Secret.Error.NoSession"));
  EXPECT_EQ(entry.store("x").error().message, kGrantNotStored);
  credentials.fail(platform::CredentialOp::write, platform::keyring_timed_out());
  EXPECT_EQ(entry.store("x").error().message, with(kGrantNotStored, kKeyringTimedOutSentence));
  credentials.fail(platform::CredentialOp::remove, platform::keyring_not_available());
  EXPECT_EQ(entry.remove().error().message, with(kGrantNotRemoved, kKeyringUnavailable));
  EXPECT_EQ(credentials.secret(name), "grant text");
  credentials.clear_faults();
  EXPECT_EQ(entry.store(std::string(1281, 'x')).error().message, kGrantNotStored);
}

}  // namespace
}  // namespace orlix::services
