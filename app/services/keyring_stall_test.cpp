// A keyring daemon that has stopped (SIGSTOP) behind the real dispatcher,
// the real bridge token and the real device grant: the calls that need the
// keyring end at its limit with sentences that say so, and every other
// page call is answered as if nothing were wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "app/bridge/desktop_bridge.hpp"
#include "app/services/desktop_services_seam.hpp"
#include "app/testing/shell_harness.hpp"
#include "core/bridge_tool/token_status.hpp"
#include "core/services/grant_entry.hpp"
#include "platform/credential_store.hpp"
#include "platform/process.hpp"
#include "platform/secret_service/secret_service_store.hpp"
#include "testing/keyring_session.hpp"

namespace orlix::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ShellHarness;

constexpr auto kLimit = 3s;

struct PendingCall {
  std::string command;
  Clock::time_point sent;
  std::shared_ptr<fw::OneShot<fw::IpcReply>> reply;
};

TEST(KeyringStall, AStoppedKeyringCostsItsCallersTheLimitAndOtherPageCallsNothing) {
  platform::ignore_sigpipe();
  // Before the first libsecret call of this process.
  orlix::testing::KeyringSession keyring;
  // Outlives the application: the keyring calls' threads may end after it.
  static const auto store = platform::make_secret_service_store({.call_limit = kLimit});

  ShellHarness shell;
  shell.options.bridge = make_desktop_bridge({.windows = [windows = shell.fakes.windows] { return windows; },
                                              .host = shell.fakes.host,
                                              .credentials = store.get()});
  shell.options.services = make_desktop_services({.resource_folder = "/nonexistent",
                                                  .job_host_program = {},
                                                  .grants = std::make_shared<services::GrantEntry>(*store),
                                                  .limits = {},
                                                  .stop_limit = 5s,
                                                  .reply_limit = 60s,
                                                  .environment = nullptr});
  ASSERT_TRUE(shell.start());
  auto first =
      shell.page.invoke("main", "desktop_store_bridge_token", R"({"token":"tok","baseUrl":"https://o.example"})");
  ASSERT_TRUE(first && first->ok) << (first ? first->json : first.error().message);

  keyring.freeze_keyring();
  // More keyring calls at once than the runtime has command tasks.
  std::vector<PendingCall> pending;
  const auto send = [&](std::string command, std::string args) {
    auto reply = shell.page.invoke_async("main", command, args);
    ASSERT_TRUE(reply) << reply.error().message;
    pending.push_back({std::move(command), Clock::now(), std::move(*reply)});
  };
  for (int i = 0; i < 6; ++i) {
    send("desktop_store_bridge_token",
         R"({"token":"tok-)" + std::to_string(i) + R"(","baseUrl":"https://o.example"})");
  }
  for (int i = 0; i < 2; ++i) {
    send("desktop_services", R"({"request":{"op":"start","deviceId":"d","actorId":"a","orgId":"o"}})");
  }

  // Meanwhile a page call that needs no keyring is answered at its usual pace.
  for (int i = 0; i < 5; ++i) {
    const auto sent = Clock::now();
    auto polled = shell.page.invoke("main", "desktop_files", R"({"request":{"op":"poll"}})");
    ASSERT_TRUE(polled) << polled.error().message;
    EXPECT_LT(Clock::now() - sent, 1s) << "poll " << i << " waited behind the keyring";
  }

  const std::string token_timed_out = platform::keyring_timed_out().message;
  const std::string grant_unreadable = "The stored desktop device grant could not be read.";
  for (const PendingCall& call : pending) {
    SCOPED_TRACE(call.command);
    const auto reply = call.reply->wait_for(4 * kLimit);
    ASSERT_TRUE(reply.has_value()) << "never answered";
    const auto took = Clock::now() - call.sent;
    const nlohmann::json answer = nlohmann::json::parse(reply->json);
    if (call.command == "desktop_store_bridge_token") {
      EXPECT_FALSE(reply->ok);
      EXPECT_EQ(answer, token_timed_out);
      EXPECT_LT(took, kLimit + 2s);
    } else {
      // The second waits for the first's turn at the keyring.
      EXPECT_EQ(answer["state"], "unavailable");
      EXPECT_EQ(answer["reason"], grant_unreadable);
      EXPECT_LT(took, 2 * kLimit + 2s);
    }
  }
  // A stored token is unreadable now, never missing.
  EXPECT_EQ(shell.options.bridge->token_state().line, bridge_tool::kUnavailableLine);

  keyring.thaw_keyring();
  EXPECT_EQ(shell.options.bridge->token_state().line, bridge_tool::kStoredLine);
}

}  // namespace
}  // namespace orlix::app
