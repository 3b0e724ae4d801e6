/*
 * Checks the token store against an in-memory credential store, whose secrets can be planted and
 * inspected behind the token store's back and whose operations can be made to fail or stall. The
 * first two tests call the token store directly; the last goes through a whole send job and
 * compares its reply and its diagnostics. Each test, and each case of the last, builds a fresh
 * memory store, so no planted failure carries over.
 */
#include "app/token/bridge_token_store.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/bridge_tool/send_run.hpp"
#include "platform/memory_credential_store.hpp"
#include "testing/captured_stream.hpp"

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

// Spelled out instead of taken from the program's constants, so a change of service or account
// name, which would orphan stored tokens, fails here. The target joins account and service with a
// dot.
const platform::CredentialEntry kEntry = *platform::credential_entry("Orlix Desktop", "staad-bridge");

TEST(BridgeTokenStore, KeepsTheTokenUnderItsOwnEntryAsStored) {
  platform::MemoryCredentialStore memory;
  CredentialTokenStore tokens(memory);
  EXPECT_EQ(kEntry.target, "staad-bridge.Orlix Desktop");
  EXPECT_EQ(read_text(tokens), "none");
  EXPECT_EQ(bridge_tool::token_status(tokens), Credential::missing);

  // Eight bytes: t, NUL, k, a space and one four-byte character; without the length the string
  // would end at the NUL.
  const std::string token("t\0k \xF0\x9F\x98\x80", 8);
  ASSERT_TRUE(tokens.store(token));
  // Looked up by kEntry past the token store, which proves the name it wrote under as well as the
  // bytes.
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
  // The read failure stays in force: read_text and token_status below both meet it.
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

// A run that needs the token while the keyring is in trouble: whatever the
// trouble, the page gets the one fixed report, and why goes to the
// diagnostics only.
TEST(BridgeTokenStore, ASendWhoseTokenCannotBeReadGetsTheFixedReport) {
  enum class Trouble { locked, absent, silent };
  struct Case {
    Trouble trouble;
    std::string_view reason;
  };
  const Case troubles[] = {
      {Trouble::locked, "Couldn't access platform storage: the system keyring is locked"},
      {Trouble::absent, "Couldn't access platform storage: the system keyring is not available"},
      {Trouble::silent, "Couldn't access platform storage: the system keyring did not answer in time"},
  };
  struct Job {
    std::string_view payload;
    // The JSON text expected back as dryRun: false when the payload leaves it out.
    std::string_view dry_run;
  };
  const Job jobs[] = {
      {R"({"tool":"read_nodes","name":"N"})", "false"},
      {R"({"tool":"read_nodes","documentId":"d-1"})", "false"},
      {R"({"tool":"read_nodes","documentId":"d-1","dryRun":true})", "true"},
  };
  for (const Case& c : troubles) {
    for (const Job& j : jobs) {
      SCOPED_TRACE(std::string(c.reason) + " / " + std::string(j.payload));
      platform::MemoryCredentialStore memory;
      // A token is present, so the report comes from the failed read and not from an empty store.
      memory.put(kEntry, "secret-token");
      if (c.trouble == Trouble::locked) memory.fail(CredentialOp::read, platform::keyring_locked());
      if (c.trouble == Trouble::absent) memory.fail(CredentialOp::read, platform::keyring_not_available());
      if (c.trouble == Trouble::silent) memory.stall(CredentialOp::read, std::chrono::milliseconds(1));
      CredentialTokenStore tokens(memory);
      orlix::testing::CapturedStream diagnostics;
      // Both programs are paths that don't exist, so a job that got past the token could not run
      // anything real.
      const bridge_tool::SendContext context{.program = "/nonexistent/staad-bridge",
                                             .job_host = "/nonexistent/orlix_job_host",
                                             .env = {},
                                             .store = &tokens,
                                             .base_url = "https://orlix.example",
                                             .our_env = platform::process_environment(),
                                             .diagnostics = diagnostics.file()};
      const auto job = bridge_tool::make_send_job(*bridge_tool::parse_send_request(j.payload));
      EXPECT_EQ(bridge_tool::run_send_job(job, context).dump(),
                R"({"code":2,"text":"Send to Orlix needs a usable stored token and deployment. Check the Token )"
                R"(row in Settings.","dryRun":)" +
                    std::string(j.dry_run) + "}");
      // The whole text is compared, so the diagnostics hold this one line and not the token.
      EXPECT_EQ(diagnostics.text(),
                "Orlix Desktop: the bridge token could not be read \xE2\x80\x94 " + std::string(c.reason) + "\n");
    }
  }
}

}  // namespace
}  // namespace orlix::app
