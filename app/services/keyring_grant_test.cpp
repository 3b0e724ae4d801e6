// The program's device grant in a real gnome-keyring on a private bus,
// through the real Services seam and dispatcher: where a start stores it,
// and a locked keyring, which must never count as "nothing stored".
#include "app/services/desktop_services_seam.hpp"

#include <gtest/gtest.h>

#include "app/testing/shell_harness.hpp"
#include "core/services/grant_entry.hpp"
#include "core/services/testing_worker.hpp"
#include "platform/process.hpp"
#include "testing/keyring_session.hpp"

namespace orlix::app {
namespace {

using namespace std::chrono_literals;
using services::testing::WorkerBundle;
using testing::ShellHarness;

Json parsed(const fw::IpcReply& reply) { return Json::parse(reply.json); }

TEST(ServicesKeyring, TheGrantLivesInTheKeyringAndALockedKeyringKeepsAStopUnavailable) {
  platform::ignore_sigpipe();
  // Before the first libsecret call of this process.
  orlix::testing::KeyringSession keyring;
  WorkerBundle bundle;
  bundle.write();
  testing::HarnessOptions options;
  options.services = make_desktop_services({.resource_folder = bundle.resources(),
                                            .job_host_program = ORLIX_JOB_HOST,
                                            .grants = nullptr,  // the system keyring's entry
                                            .limits = {},
                                            .stop_limit = 5s,
                                            .reply_limit = 20s,
                                            .environment = nullptr});
  ShellHarness shell(std::move(options));
  ASSERT_TRUE(shell.start());

  const std::string credential = std::string(services::device_token_prefix()) + std::string(43, 'K');
  auto started = shell.page.invoke("main", "desktop_services",
                                   R"({"request":{"op":"start","deviceId":"dev-1","credential":")" + credential +
                                       R"(","actorId":"actor-1","orgId":"org-1"}})");
  ASSERT_TRUE(started && started->ok);
  EXPECT_EQ(parsed(*started)["state"], "ready") << started->json;
  EXPECT_EQ(parsed(*started)["storedDevice"]["deviceId"], "dev-1");
  const auto stored =
      keyring.secret_tool({"lookup", "target",
                           std::string(services::kGrantAccount) + "." + std::string(services::kGrantService)});
  EXPECT_EQ(stored.exit_code, 0) << stored.output;
  EXPECT_NE(stored.output.find(R"("deviceId":"dev-1")"), std::string::npos);

  keyring.lock_default_keyring();
  // The grant is there but locked away: never "nothing stored to resume".
  auto resumed =
      shell.page.invoke("main", "desktop_services",
                        R"({"request":{"op":"start","deviceId":"dev-1","actorId":"actor-1","orgId":"org-1"}})");
  ASSERT_TRUE(resumed && resumed->ok);
  EXPECT_EQ(parsed(*resumed)["reason"], "The stored desktop device grant could not be read.") << resumed->json;

  auto stopped = shell.page.invoke("main", "desktop_services", R"({"request":{"op":"stop"}})");
  ASSERT_TRUE(stopped && stopped->ok);
  const Json status = parsed(*stopped);
  EXPECT_EQ(status["state"], "unavailable") << stopped->json;
  EXPECT_EQ(status["reason"], "The desktop device grant could not be removed.");
  EXPECT_EQ(status["storedDevice"], nullptr);
}

}  // namespace
}  // namespace orlix::app
