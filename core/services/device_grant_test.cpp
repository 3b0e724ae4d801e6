/*
 * Tests the grant rules at three levels: the pure validation, writing and reading of a grant; the
 * load, resume and store operations over an in-memory store with settable faults; and the keyring
 * entry over an in-memory credential store. Tests that need a valid grant start from grant() and
 * token(). Two of the keyring tests also capture the diagnostics stream, to show that the store's
 * own reason goes there while the caller gets the fixed sentence. The prefix is passed in
 * explicitly, so results do not depend on the build's own.
 */
#include "core/services/device_grant.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "core/services/grant_entry.hpp"
#include "core/services/testing_grant_store.hpp"
#include "platform/memory_credential_store.hpp"
#include "testing/captured_stream.hpp"

namespace orlix::services {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in GrantError's namespace
// and not in the unnamed one below. Failed comparisons then show both fields; the flag prints as 0
// or 1.
void PrintTo(const GrantError& error, std::ostream* out) {
  *out << "{\"" << error.message << "\", keyring_silent " << error.keyring_silent << "}";
}

namespace {

constexpr std::string_view kOrigin = "https://app.orlix.example";
constexpr std::string_view kPrefix = "orlix_device_";

// The prefix is 13 characters, so 43 fill characters bring the credential to the required 56.
// Another fill gives a second valid credential.
std::string token(char fill = 'A') { return std::string(kPrefix) + std::string(43, fill); }

// Passes every rule against kOrigin and kPrefix, so a test can break one rule and know what was
// refused.
DeviceGrant grant() {
  return {.origin = std::string(kOrigin), .device_id = "dev", .actor_id = "act", .org_id = "org", .credential = token()};
}

// Each case applies one change to a fresh valid grant, so the outcome is down to that change.
// Limits are tried from both sides: 128 and 129 bytes for an identifier, 55 and 57 characters
// around the 56 of a credential.
TEST(DeviceGrantTest, ValidationRules) {
  const std::string three_byte = "\xE2\x82\xAC";  // U+20AC
  std::string s42;
  std::string s43;
  // 42 characters of 3 bytes make 126 bytes, within the limit of 128; one more makes 129. Both are
  // far below 128 characters, so the pair shows that bytes are counted.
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
  // The exact bytes are compared, which fixes the member order and the absence of white space.
  EXPECT_EQ(text, R"({"origin":"https://app.orlix.example","deviceId":"dev","actorId":"act","orgId":"org","credential":")" +
                      token() + R"("})");
  // A failed result never equals a grant, so these comparisons also check for success.
  EXPECT_EQ(read_stored_grant(text), g);
  EXPECT_EQ(read_stored_grant(text + " \n\r\t"), g);
  EXPECT_EQ(read_stored_grant(R"({"credential":")" + token() +
                              R"(","orgId":"org","actorId":"act","deviceId":"dev","origin":"https://app.orlix.example"})"),
            g);
  // An array has no names, so its values are taken by position in the writer's order.
  EXPECT_EQ(read_stored_grant(R"(["https://app.orlix.example","dev","act","org",")" + token() + R"("])"), g);
  // The reader judges form only and does not apply the validation rules, so one-letter members are
  // no reason to refuse. Each text is turned down for its shape, such as a repeated member, an
  // array of four or text after the document.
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
  // The byte FF cannot occur in UTF-8. The writer checks this itself, without
  // validate_device_grant having run.
  bad.org_id = "\xFF";
  EXPECT_EQ(write_stored_grant(bad).error().message, kGrantNotWritable);
}

// GoogleTest builds a new fixture for each test, so a grant stored by one test is not seen by the
// next. The credential given to start() chooses the path: none resumes, a value stores.
class GrantOperationsTest : public ::testing::Test {
 protected:
  GrantResult<DeviceGrant> start(std::optional<std::string> credential, std::string device = "dev",
                                 std::string org = "org") {
    return resume_or_store_grant(store_, kOrigin, device, "act", org, credential, kPrefix);
  }
  testing::MemoryGrantStore store_;
};

TEST_F(GrantOperationsTest, StoreThenResume) {
  EXPECT_EQ(start(std::nullopt).error().message, kNoGrantToResume);
  // Stops the test on failure, because the lines after it need this grant in the store.
  ASSERT_EQ(start(token()), grant());
  EXPECT_EQ(store_.stored(), write_stored_grant(grant()).value());
  EXPECT_EQ(start(std::nullopt), grant());
  EXPECT_EQ(start(std::nullopt, "dev", "other-org").error().message, kGrantMismatch);
  EXPECT_EQ(store_.stored(), write_stored_grant(grant()).value());  // left in place
  // A new credential replaces the stored grant without any comparison.
  EXPECT_EQ(start(token('B'), "other-device").value().device_id, "other-device");
  // The summary is read back from the store, so it shows that the replacement was saved and not
  // only returned.
  EXPECT_EQ(stored_device_summary(store_, kOrigin, kPrefix).value(),
            (StoredDevice{.device_id = "other-device", .actor_id = "act", .org_id = "org"}));
}

TEST_F(GrantOperationsTest, RefusedGrantsAreNeverStored) {
  EXPECT_EQ(start(token().substr(1)).error().message, kGrantInvalidForDeployment);
  EXPECT_EQ(start(token(), std::string(129, 'd')).error().message, kGrantInvalidForDeployment);
  // Both refusals came before the store was called, since validation runs ahead of the write.
  EXPECT_EQ(store_.stores, 0);
  store_.fail_store = GrantError{.message = "Platform failure: org.example.Error", .keyring_silent = false};
  EXPECT_EQ(start(token()).error().message, kGrantNotStored);
}

TEST_F(GrantOperationsTest, LoadingTheStoredGrant) {
  EXPECT_EQ(load_stored_grant(store_, kOrigin, kPrefix).value(), std::nullopt);
  store_.text = write_stored_grant(grant()).value() + "\n  ";
  EXPECT_EQ(load_stored_grant(store_, kOrigin, kPrefix).value(), grant());
  // Another deployment: the stored grant no longer loads, with the rule's text.
  EXPECT_EQ(load_stored_grant(store_, "https://other.example", kPrefix).error().message, kGrantInvalidForDeployment);
  EXPECT_EQ(stored_device_summary(store_, "https://other.example", kPrefix).error().message, kGrantInvalidForDeployment);
  // One byte over the limit, 16385, which is refused before any parsing.
  store_.text = std::string(kMaxStoredGrantBytes + 1, ' ');
  EXPECT_EQ(load_stored_grant(store_, kOrigin, kPrefix).error().message, kStoredGrantInvalid);
  store_.text = "{\"origin\":1}";
  EXPECT_EQ(load_stored_grant(store_, kOrigin, kPrefix).error().message, kStoredGrantInvalid);
  // The invalid text is still in place, but the read fails first, so the sentence is the one for
  // an unreadable grant.
  store_.fail_read = GrantError{.message = "anything the store says", .keyring_silent = false};
  EXPECT_EQ(load_stored_grant(store_, kOrigin, kPrefix).error().message, kStoredGrantUnreadable);
  EXPECT_EQ(start(std::nullopt).error().message, kStoredGrantUnreadable);
  // Whatever the store's text, the sentence is the operation's own; only a
  // keyring's silence is carried along.
  store_.fail_read = GrantError{.message = "The system keyring is locked.", .keyring_silent = true};
  EXPECT_EQ(start(std::nullopt).error(),
            (GrantError{.message = std::string(kStoredGrantUnreadable), .keyring_silent = true}));
  EXPECT_EQ(stored_device_summary(store_, kOrigin, kPrefix).error(),
            (GrantError{.message = std::string(kStoredGrantUnreadable), .keyring_silent = true}));
  // The read fault is still set but plays no part: with a credential given, the stored grant is
  // not read at all.
  store_.fail_store = GrantError{.message = "whatever The system keyring is locked.", .keyring_silent = false};
  EXPECT_EQ(start(token()).error(),
            (GrantError{.message = std::string(kGrantNotStored), .keyring_silent = false}));
}

TEST(GrantEntryTest, TheEntryIsNamedAndRoundTrips) {
  platform::MemoryCredentialStore credentials;
  GrantEntry entry(credentials);
  const platform::CredentialEntry name = *platform::credential_entry(kGrantService, kGrantAccount);
  // Spelled out as a literal, so a change to kGrantService or kGrantAccount that alters the name
  // fails here. Under a different name, a grant saved earlier would not be found.
  EXPECT_EQ(name.target, "device-grant.com.orlix.desktop.services.v1");

  EXPECT_EQ(entry.read().value(), std::nullopt);
  EXPECT_TRUE(entry.remove().has_value()) << "nothing stored counts as removed";
  ASSERT_TRUE(entry.store("grant text").has_value());
  // Looked up in the credential store itself, so the check does not lean on the entry's own read.
  EXPECT_EQ(credentials.secret(name), "grant text");
  EXPECT_EQ(entry.read().value(), "grant text");
}

// Each keyring trouble, on each of the grant's three operations, both at the
// entry and through the operation the services call: the page gets the
// operation's sentence byte for byte; the keyring's own reason goes to the
// diagnostics line only; a call that ran out of time is marked silent.
TEST(GrantEntryTest, EveryKeyringTroubleGivesTheOperationsSentenceAlone) {
  enum class Op { read, store, remove };
  enum class Trouble { locked, absent, silent, bad_encoding, other };
  struct OpCase {
    Op op;
    platform::CredentialOp credential_op;
    std::string_view sentence;
    std::string_view what_failed;
  };
  // The sentences are literals and not the header's constants, so an edited constant shows up as a
  // failure.
  const OpCase ops[] = {
      {Op::read, platform::CredentialOp::read, "The stored desktop device grant could not be read.",
       "the stored device grant could not be read"},
      {Op::store, platform::CredentialOp::write, "The desktop device grant could not be stored.",
       "the device grant could not be stored"},
      {Op::remove, platform::CredentialOp::remove, "The desktop device grant could not be removed.",
       "the device grant could not be removed"},
  };
  struct TroubleCase {
    Trouble trouble;
    std::string_view name;
    std::string_view reason;  // the credential store's text
  };
  const TroubleCase troubles[] = {
      {Trouble::locked, "locked", "Couldn't access platform storage: the system keyring is locked"},
      {Trouble::absent, "absent", "Couldn't access platform storage: the system keyring is not available"},
      {Trouble::silent, "silent", "Couldn't access platform storage: the system keyring did not answer in time"},
      {Trouble::bad_encoding, "bad encoding", "Password data is not valid UTF-8"},
      {Trouble::other, "other", "Platform failure: org.freedesktop.Secret.Error.NoSession"},
  };
  const DeviceGrant new_grant = grant();
  for (const OpCase& o : ops) {
    for (const TroubleCase& t : troubles) {
      SCOPED_TRACE(std::string(o.what_failed) + ", keyring " + std::string(t.name));
      platform::MemoryCredentialStore credentials;
      orlix::testing::CapturedStream diagnostics;
      GrantEntry entry(credentials, diagnostics.file());
      const platform::CredentialEntry name = *platform::credential_entry(kGrantService, kGrantAccount);
      const std::string kept = write_stored_grant(new_grant).value();
      // Put in directly, before a fault is set, so that every run has a stored grant whose
      // survival can be checked at the end.
      credentials.put(name, kept);
      switch (t.trouble) {
        case Trouble::locked: credentials.fail(o.credential_op, platform::keyring_locked()); break;
        case Trouble::absent: credentials.fail(o.credential_op, platform::keyring_not_available()); break;
        // The one trouble made by a stall and not by an error, and the one expected to set
        // keyring_silent.
        case Trouble::silent: credentials.stall(o.credential_op, std::chrono::milliseconds(1)); break;
        case Trouble::bad_encoding: credentials.fail(o.credential_op, platform::bad_encoding_error()); break;
        case Trouble::other:
          credentials.fail(o.credential_op, platform::platform_failure("org.freedesktop.Secret.Error.NoSession"));
          break;
      }
      const GrantError expected{.message = std::string(o.sentence),
                                .keyring_silent = t.trouble == Trouble::silent};
      // The three escaped bytes are the UTF-8 form of U+2014, the dash between what failed and the
      // store's reason.
      const std::string line =
          "Orlix Desktop: " + std::string(o.what_failed) + " \xE2\x80\x94 " + std::string(t.reason) + "\n";

      std::optional<GrantError> at_entry;
      std::optional<GrantError> at_operation;
      switch (o.op) {
        case Op::read:
          at_entry = entry.read().error();
          at_operation =
              resume_or_store_grant(entry, kOrigin, "dev", "act", "org", std::nullopt, kPrefix).error();
          EXPECT_EQ(load_stored_grant(entry, kOrigin, kPrefix).error(), expected);
          EXPECT_EQ(stored_device_summary(entry, kOrigin, kPrefix).error(), expected);
          break;
        case Op::store:
          at_entry = entry.store("x").error();
          // The new credential differs from the kept one, so a write that got through in spite of
          // the fault would show in the last check.
          at_operation = resume_or_store_grant(entry, kOrigin, "dev", "act", "org", token('B'), kPrefix).error();
          break;
        case Op::remove:
          at_entry = entry.remove().error();
          at_operation = at_entry;  // the stop removes through the entry itself
          break;
      }
      EXPECT_EQ(at_entry, expected);
      EXPECT_EQ(at_operation, expected);
      const std::string said = diagnostics.text();
      // Several calls may have failed by now, so only the first line is compared. With no line
      // break found, npos + 1 wraps to 0 and the empty text fails the comparison.
      EXPECT_EQ(said.substr(0, said.find('\n') + 1), line);
      EXPECT_EQ(said.find(kept), std::string::npos) << "the stored grant is never written out";
      credentials.clear_faults();
      EXPECT_EQ(credentials.secret(name), kept) << "a failure leaves the stored grant as it was";
    }
  }
}

TEST(GrantEntryTest, ASecretTooLongForTheStoreIsNotStored) {
  platform::MemoryCredentialStore credentials;
  orlix::testing::CapturedStream diagnostics;
  GrantEntry entry(credentials, diagnostics.file());
  // Each x takes two bytes in UTF-16, so 1281 of them need 2562, just over the 2560 in the
  // message; 1280 would come to exactly 2560.
  EXPECT_EQ(entry.store(std::string(1281, 'x')).error(),
            (GrantError{.message = std::string(kGrantNotStored), .keyring_silent = false}));
  EXPECT_EQ(diagnostics.text(),
            "Orlix Desktop: the device grant could not be stored \xE2\x80\x94 Value of 'password encoded as "
            "UTF-16' is longer than the platform limit of 2560 chars\n");
}

}  // namespace
}  // namespace orlix::services
