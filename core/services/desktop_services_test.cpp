// The services supervisor with real Node.js workers in real jobs, a grant
// store in memory and the emitted events recorded.

#include "core/services/desktop_services.hpp"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "core/services/bundle_verification.hpp"
#include "core/services/grant_entry.hpp"
#include "core/services/reply_wait.hpp"
#include "core/services/testing_grant_store.hpp"
#include "core/services/testing_worker.hpp"
#include "platform/memory_credential_store.hpp"
#include "platform/pidfd_compat_posix.hpp"
#include "platform/process.hpp"
#include "testing/net/loopback_server.hpp"
#include "testing/process_alive.hpp"

namespace orlix::services {
namespace {

using namespace std::chrono_literals;
using testing::MemoryGrantStore;
using testing::WorkerBundle;

// The setup's origin, which the worker must find unchanged in ORLIX_DESKTOP_ORIGIN.
constexpr std::string_view kOrigin = "https://app.orlix.example";

// Builds a credential that fits the deployment: the build's token prefix and 43 equal characters.
// Equal fills give equal text, so a test can compare what the worker got with a fresh call instead
// of keeping the value.
std::string credential(char fill = 'A') { return std::string(device_token_prefix()) + std::string(43, fill); }

// Without a credential the request asks to resume the stored grant; with one, that grant is stored
// and used. A token makes the start also send a refresh-session frame once the worker has
// bootstrapped.
ServicesRequest start_request(std::optional<std::string> credential_text = credential(),
                              std::optional<std::string> token = std::nullopt) {
  return {.op = ServicesOp::start,
          .start = {.device_id = "dev-1",
                    .credential = std::move(credential_text),
                    .actor_id = "actor-1",
                    .org_id = "org-1",
                    .notification_access_token = std::move(token)}};
}

// A request without start data; the token matters for refresh-session and stays empty for the
// others.
ServicesRequest op(ServicesOp o, std::string token = {}) { return {.op = o, .start = {}, .access_token = std::move(token)}; }

// Each test calls make() before anything else, as bundle_ and services_ are null until then.
// Requests may run on several threads, so what the callbacks write is either guarded by mutex_ or
// atomic.
class DesktopServicesTest : public ::testing::Test {
 protected:
  // Some scenarios let the worker exit while the supervisor may still write to its pipe. The
  // default action of SIGPIPE would end the whole test program; ignored, the write fails with an
  // error instead.
  static void SetUpTestSuite() { platform::ignore_sigpipe(); }

  // Builds a worker bundle that plays the scenario, and a supervisor over it. A test may call it
  // again for a second round: bundle and supervisor are new then, but grants_, the recorded events
  // and the cancel count carry over.
  void make(const std::string& scenario = "{}", std::function<void(ServicesSetup&)> change = nullptr) {
    // The old supervisor goes first: its resource_folder callback reads bundle_, and a worker it
    // still runs was started from that bundle.
    services_.reset();
    nlohmann::ordered_json s = nlohmann::ordered_json::parse(scenario);
    // Scenarios are constant text and cannot know the loopback server's origin, so it is added
    // here to each of them.
    s["modelServer"] = server_.origin() + "/api";
    bundle_ = std::make_unique<WorkerBundle>(s.dump());
    bundle_->write();
    // The environment is picked to show the filtering: PATH and HOME must not reach the worker,
    // TEMP must, and the inherited HTTP_PROXY stays because the proxy configuration names no http
    // proxy.
    ServicesSetup setup{
        .resource_folder = [this] { return std::optional<std::string>(bundle_->resources()); },
        .origin = std::string(kOrigin),
        .proxy = {.https = "http://proxy:3128", .http = std::nullopt, .no_proxy = "localhost"},
        .grants = grants_,
        .emit_state = [this](const Json& status) {
          // Runs on the thread that made the request, which may be one started with std::async.
          std::lock_guard lock(mutex_);
          events_.push_back(status);
        },
        .cancel_assistant = [this] { ++assistant_cancels_; },
        .runtime = WorkerBundle::runtime_options(),
        .limits = {},
        .files = nullptr,
        .environment = [] { return std::vector<std::string>{"PATH=/usr/bin", "TEMP=/tmp/t", "HTTP_PROXY=inherited", "HOME=/h"}; },
    };
    // Set before `change` runs, so that a test can still replace it, as it can every other field.
    setup.runtime.stop_limit = 5s;
    if (change) change(setup);
    services_ = std::make_unique<DesktopServices>(std::move(setup));
  }

  // Hands out a copy made under the mutex, so a test can index it while another thread records an
  // event.
  std::vector<Json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The worker writes one "start" record per launch, in launch order: index 0 is the first worker,
  // 1 the one that replaced it. With no such record, at() throws and the test fails.
  nlohmann::json worker_env(std::size_t index = 0) { return bundle_->record("start").at(index)["env"]; }

  // The worker is given the bundle's root with symbolic links resolved, so the expected path must
  // be resolved too. If that fails, the empty string matches no real root and the comparison
  // fails.
  std::string resolved_root() {
    char resolved[4096];
    return ::realpath(bundle_->root().c_str(), resolved) ? resolved : "";
  }

  orlix::testing::LoopbackServer server_;
  // Shared with the supervisor, so that a test can look into the store and steer it while requests
  // run. It outlives a second make(), and so does a grant stored in it.
  std::shared_ptr<MemoryGrantStore> grants_ = std::make_shared<MemoryGrantStore>();
  std::unique_ptr<WorkerBundle> bundle_;
  std::unique_ptr<DesktopServices> services_;
  std::mutex mutex_;
  std::vector<Json> events_;
  std::atomic<int> assistant_cancels_{0};
};

// From "off", a status request launches a worker even though there is no grant; without one, the
// services run but do not count as enabled.
TEST_F(DesktopServicesTest, AStatusWithNothingRunningStartsWithoutAGrant) {
  make();
  const ServicesStatus status = services_->handle_services_request(op(ServicesOp::status));
  EXPECT_EQ(status.state, "ready") << status.reason.value_or("");
  EXPECT_FALSE(status.enabled);
  EXPECT_EQ(status.device_id, std::nullopt);
  EXPECT_FALSE(services_->enabled());
  EXPECT_EQ(services_status_json(status)["resourceManifest"]["buildId"], "test-build-1");
  // Compared as a whole, so an extra variable fails as well as a missing one: no PATH, no HOME and
  // no device variables without a grant. The configured https and no_proxy values appear in both
  // spellings, while HTTP_PROXY keeps its inherited value and gains no lower-case twin.
  EXPECT_EQ(worker_env(), (nlohmann::json{{"HTTPS_PROXY", "http://proxy:3128"},
                                          {"HTTP_PROXY", "inherited"},
                                          {"NO_PROXY", "localhost"},
                                          {"ORLIX_DESKTOP_ORIGIN", kOrigin},
                                          {"ORLIX_DESKTOP_RUNTIME_ROOT", resolved_root()},
                                          {"TEMP", "/tmp/t"},
                                          {"https_proxy", "http://proxy:3128"},
                                          {"no_proxy", "localhost"}}));
  // One request gives one event, with the same content as the answer.
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0], services_status_json(status));
}

TEST_F(DesktopServicesTest, AStartWithAGrantStoresItAndHandsItToTheWorkerOnly) {
  make();
  const ServicesStatus status = services_->handle_services_request(start_request());
  ASSERT_EQ(status.state, "ready") << status.reason.value_or("");
  EXPECT_TRUE(status.enabled);
  EXPECT_TRUE(services_->enabled());
  EXPECT_EQ(status.device_id, "dev-1");
  EXPECT_EQ(status.stored_device, (StoredDevice{"dev-1", "actor-1", "org-1"}));
  const nlohmann::json env = worker_env();
  EXPECT_EQ(env["ORLIX_DESKTOP_DEVICE_ID"], "dev-1");
  EXPECT_EQ(env["ORLIX_DESKTOP_DEVICE_TOKEN"], credential());
  EXPECT_EQ(env["ORLIX_DESKTOP_ACTOR_ID"], "actor-1");
  EXPECT_EQ(env["ORLIX_DESKTOP_ORG_ID"], "org-1");
  EXPECT_EQ(events().at(0).dump().find(credential()), std::string::npos) << "the token is never in a status";
  // The start carried no session token, so bootstrap is the sole frame. The device token travels
  // in the environment and not in a frame.
  EXPECT_EQ(bundle_->frames_received(), (std::vector<std::string>{R"({"protocolVersion":1,"id":"bootstrap","op":"bootstrap"})"}));

  // A later start without a credential resumes the stored grant.
  const ServicesStatus resumed = services_->handle_services_request(start_request(std::nullopt, "session-token"));
  EXPECT_EQ(resumed.state, "ready") << resumed.reason.value_or("");
  // This request carried no credential, so the second worker's token can only have come from the
  // store.
  EXPECT_EQ(worker_env(1)["ORLIX_DESKTOP_DEVICE_TOKEN"], credential());
  EXPECT_EQ(bundle_->frames_received().back(),
            R"({"protocolVersion":1,"id":"session","op":"refresh-session","accessToken":"session-token"})");
  // A start replaces a running worker instead of keeping it: two launches, and the first process
  // is gone.
  EXPECT_EQ(bundle_->record("start").size(), 2u) << "the first runtime was replaced";
  EXPECT_FALSE(orlix::testing::process_alive(bundle_->record("start")[0]["pid"]));
}

TEST_F(DesktopServicesTest, AStopAnswersTheOffStatusExactlyAndRemovesTheGrant) {
  make();
  ASSERT_EQ(services_->handle_services_request(start_request()).state, "ready");
  // Read while the worker still runs; the process is looked up by this pid after the stop.
  const int worker = bundle_->record("start").at(0)["pid"];
  const ServicesStatus stopped = services_->handle_services_request(op(ServicesOp::stop));
  // The text is compared, not the parsed value, so the order of the keys and the explicit nulls
  // are part of what is checked.
  EXPECT_EQ(services_status_json(stopped).dump(),
            R"({"state":"off","enabled":false,"reason":null,"manifest":null,"resourceManifest":null,"services":{},)"
            R"("capabilities":[],"deviceId":null,"storedDevice":null})");
  EXPECT_EQ(grants_->stored(), std::nullopt);
  EXPECT_FALSE(orlix::testing::process_alive(worker));
  EXPECT_FALSE(services_->enabled());
  EXPECT_EQ(assistant_cancels_, 1);
  EXPECT_EQ(events().size(), 2u);
}

// The worker answers the stop with "drained": false and then exits. A stop that was not confirmed
// as drained leaves the state "unknown", and the later requests show that this state sticks.
TEST_F(DesktopServicesTest, StopOutcomes) {
  make(R"({"ops": {"stop": [{"reply": {"drained": false}}, {"exit": 0}]}})");
  EXPECT_EQ(services_->handle_services_request(op(ServicesOp::stop)).state, "off") << "nothing ran";
  ASSERT_EQ(services_->handle_services_request(op(ServicesOp::status)).state, "ready");
  ServicesStatus status = services_->handle_services_request(op(ServicesOp::stop));
  EXPECT_EQ(status.state, "unknown");
  EXPECT_EQ(status.reason, std::string(kNotDrained));
  // The worker is gone by now, yet this stop must not turn "unknown" into "off" as the first one,
  // with nothing running, did.
  status = services_->handle_services_request(op(ServicesOp::stop));
  EXPECT_EQ(status.state, "unknown") << "already unknown, even with nothing running";
  status = services_->handle_services_request(op(ServicesOp::status));
  EXPECT_EQ(status.state, "unknown") << "a status starts nothing outside off";
  // Still the one launch from the first status: the last status request launched nothing.
  EXPECT_EQ(bundle_->record("start").size(), 1u);
}

// Uses a real GrantEntry over a credential store in memory, since the failure has to arise one
// level below the grant store.
TEST_F(DesktopServicesTest, AGrantThatCannotBeRemovedEndsUnavailable) {
  auto credentials = std::make_shared<platform::MemoryCredentialStore>();
  auto entry = std::make_shared<GrantEntry>(*credentials);
  make("{}", [&](ServicesSetup& setup) { setup.grants = entry; });
  ASSERT_EQ(services_->handle_services_request(start_request()).state, "ready");
  // Set after the start, so that there is a stored grant which the stop then fails to remove.
  credentials->fail(platform::CredentialOp::remove, platform::keyring_locked());
  const ServicesStatus status = services_->handle_services_request(op(ServicesOp::stop));
  EXPECT_EQ(status.state, "unavailable");
  EXPECT_EQ(status.reason, kGrantNotRemoved);
  EXPECT_FALSE(status.enabled);
  EXPECT_TRUE(status.stored_device.has_value()) << "the grant is still there";
}

// Each round breaks reading, tries to resume and repairs the keyring. A grant that cannot be read
// must give a read failure, not the answer for an empty store.
TEST_F(DesktopServicesTest, AKeyringInTroubleGivesTheFixedSentenceAndAStoredGrantNeverReadsAsNone) {
  auto credentials = std::make_shared<platform::MemoryCredentialStore>();
  make("{}", [&](ServicesSetup& setup) { setup.grants = std::make_shared<GrantEntry>(*credentials); });
  ASSERT_EQ(services_->handle_services_request(start_request()).state, "ready");
  struct Case {
    platform::CredentialError error;
    int reads;  // the resume's, then the stored device's unless the keyring timed out
  };
  // For a locked or missing keyring both reads are tried, which makes 2. After a timeout the
  // second is skipped, which makes 1, so the request does not wait for the limit twice.
  const Case cases[] = {
      {platform::keyring_locked(), 2},
      {platform::keyring_not_available(), 2},
      {platform::keyring_timed_out(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.message);
    // The timeout is produced by a read that stalls past a 1 ms limit, so the waiting itself is
    // exercised; the other two errors are simply returned.
    if (c.error == platform::keyring_timed_out()) {
      credentials->stall(platform::CredentialOp::read, 1ms);
    } else {
      credentials->fail(platform::CredentialOp::read, c.error);
    }
    // The store's counter runs on through all rounds, so each round compares the difference.
    const int reads_before = credentials->calls(platform::CredentialOp::read);
    const ServicesStatus resumed = services_->handle_services_request(start_request(std::nullopt));
    EXPECT_EQ(resumed.state, "unavailable");
    EXPECT_EQ(resumed.reason, "The stored desktop device grant could not be read.");
    EXPECT_EQ(resumed.stored_device, std::nullopt) << "unknown, shown as null";
    EXPECT_EQ(credentials->calls(platform::CredentialOp::read) - reads_before, c.reads);
    credentials->clear_faults();
  }
  // With the faults cleared, the same resume works, so none of the failed reads cost the stored
  // grant.
  EXPECT_EQ(services_->handle_services_request(start_request(std::nullopt)).state, "ready") << "the grant stayed";
}

// A second start is held inside its keyring write while the quit runs. The quit must come back and
// end the first worker during that time; the start may then find out that it was too late.
TEST_F(DesktopServicesTest, AStuckKeyringHoldsUpNeitherQuitNorTheRuntimesStop) {
  auto credentials = std::make_shared<platform::MemoryCredentialStore>();
  make("{}", [&](ServicesSetup& setup) { setup.grants = std::make_shared<GrantEntry>(*credentials); });
  ASSERT_EQ(services_->handle_services_request(start_request()).state, "ready");
  const int worker = bundle_->record("start").at(0)["pid"];
  // A limit no test reaches: only the release below ends the stall.
  credentials->stall(platform::CredentialOp::write, std::chrono::hours(1));
  auto restart =
      std::async(std::launch::async, [&] { return services_->handle_services_request(start_request()); });
  // The store is polled for the stall. Without this wait the quit could begin before the start had
  // reached the keyring, and the test would prove nothing.
  for (auto until = std::chrono::steady_clock::now() + 30s;
       credentials->stalled(platform::CredentialOp::write) == 0 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(credentials->stalled(platform::CredentialOp::write), 1) << "the start never reached the keyring";

  // The bound is a failure limit: a quit that waits for the keyring would
  // wait for the release below.
  auto quit = std::async(std::launch::async, [&] { services_->shutdown_desktop_services(); });
  const bool quit_returned = quit.wait_for(30s) == std::future_status::ready;
  // Read before the release: 1 shows that the write was still stuck when the quit returned.
  const int still_stalled = credentials->stalled(platform::CredentialOp::write);
  // Released whatever the outcome, since otherwise a quit that does wait for the keyring would
  // hang the test instead of failing it.
  credentials->release_stalls();
  quit.wait();
  EXPECT_TRUE(quit_returned) << "quit waited for the keyring";
  EXPECT_EQ(still_stalled, 1);
  EXPECT_FALSE(orlix::testing::process_alive(worker));
  // The start had passed its first shutdown check before the quit began, so this answer comes from
  // the check it meets after its keyring work. It launched no second worker.
  EXPECT_EQ(restart.get().reason, std::string(kShuttingDown));
  EXPECT_EQ(bundle_->record("start").size(), 1u);
}

TEST_F(DesktopServicesTest, RefreshSession) {
  make();
  ServicesStatus status = services_->handle_services_request(op(ServicesOp::refresh_session, "t"));
  EXPECT_EQ(status.state, "off") << "nothing running: nothing changes";
  EXPECT_EQ(events().size(), 1u) << "but it is emitted";
  ASSERT_EQ(services_->handle_services_request(op(ServicesOp::status)).state, "ready");
  const int worker = bundle_->record("start").at(0)["pid"];
  // The tab makes the session token invalid. Unlike the refresh with nothing running, this one
  // takes the failure path, which ends the worker.
  status = services_->handle_services_request(op(ServicesOp::refresh_session, "a\tb"));
  EXPECT_EQ(status.state, "unavailable");
  EXPECT_EQ(status.reason, std::string(kInvalidSession));
  EXPECT_FALSE(orlix::testing::process_alive(worker)) << "the failure path stopped the runtime";
}

// The token is one byte over the limit. It is checked after launch and bootstrap, so the failed
// start has a live worker to stop.
TEST_F(DesktopServicesTest, ATooLongSessionTokenStopsTheNewRuntime) {
  make();
  const ServicesStatus status =
      services_->handle_services_request(start_request(credential(), std::string(kMaxNotificationTokenBytes + 1, 't')));
  EXPECT_EQ(status.state, "unavailable");
  EXPECT_EQ(status.reason, std::string(kInvalidSession));
  EXPECT_TRUE(status.enabled) << "a failed start keeps what it set";
  ASSERT_EQ(bundle_->record("start").size(), 1u) << "launched and bootstrapped first";
  EXPECT_FALSE(orlix::testing::process_alive(bundle_->record("start")[0]["pid"]));
  // The last frame is the stop, so the worker was asked to end.
  EXPECT_EQ(bundle_->frames_received().back(), R"({"protocolVersion":1,"id":"shutdown","op":"stop"})");
}

// Both ways a start can lack a usable grant: nothing stored to resume, and a credential that does
// not fit the deployment. The first is sent while a worker runs without a grant, and that worker
// must not survive the failed start.
TEST_F(DesktopServicesTest, AMismatchedGrantStopsWhatRan) {
  make();
  ASSERT_EQ(services_->handle_services_request(op(ServicesOp::status)).state, "ready");
  const int worker = bundle_->record("start").at(0)["pid"];
  const ServicesStatus status = services_->handle_services_request(start_request(std::nullopt));
  EXPECT_EQ(status.state, "unavailable");
  EXPECT_EQ(status.reason, std::string(kNoGrantToResume));
  EXPECT_FALSE(orlix::testing::process_alive(worker));
  // Dropping the first character breaks the prefix, so the credential is refused before it is
  // stored.
  const ServicesStatus invalid = services_->handle_services_request(start_request(credential().substr(1)));
  EXPECT_EQ(invalid.reason, std::string(kGrantInvalidForDeployment));
  EXPECT_EQ(grants_->stores, 0);
}

TEST_F(DesktopServicesTest, StartFailuresBeforeAnyWorker) {
  make("{}", [](ServicesSetup& setup) { setup.resource_folder = [] { return std::optional<std::string>(); }; });
  EXPECT_EQ(services_->handle_services_request(op(ServicesOp::status)).reason, std::string(kResourcesNotLocated));

  make();
  // The manifest now lists one byte for this file, which no longer matches its real size. make()
  // has already written the bundle, so it has to be written again.
  bundle_->layout().file("kernel/pyodide.asm.js").listed_size = 1;
  bundle_->write();
  const ServicesStatus status = services_->handle_services_request(start_request());
  EXPECT_EQ(status.reason, std::string(kSizeMismatch));
  // The start sets this before it verifies the bundle, and the failure does not take it back.
  EXPECT_TRUE(status.enabled);
  EXPECT_TRUE(bundle_->record("start").empty()) << "no worker without a verified bundle";
}

// The worker reports itself ready, but with build "other" where the bundle on disk says
// "test-build-1". A ready state alone is not enough: the new worker is stopped.
TEST_F(DesktopServicesTest, ReadinessThatDoesNotMatchTheBundle) {
  make(R"({"ops": {"bootstrap": [{"reply": {"status": {"state": "ready", "manifest": {"protocolVersion": 1,
          "buildId": "other", "schemaVersion": "0.88.0", "engineVersion": "x", "capabilities": ["k"]}}}}]}})");
  const ServicesStatus status = services_->handle_services_request(op(ServicesOp::status));
  EXPECT_EQ(status.state, "unavailable");
  EXPECT_EQ(status.reason, std::string(kReadinessMismatch));
  EXPECT_FALSE(orlix::testing::process_alive(bundle_->record("start").at(0)["pid"]));
}

TEST_F(DesktopServicesTest, ARuntimeFoundEndedOrSilent) {
  // The worker exits instead of answering, so its end is noticed while the supervisor waits for
  // the reply.
  make(R"({"ops": {"status": [{"exit": 0}]}})");
  ASSERT_EQ(services_->handle_services_request(start_request()).state, "ready");
  ServicesStatus status = services_->handle_services_request(op(ServicesOp::status));
  EXPECT_EQ(status.state, "unavailable");
  EXPECT_EQ(status.reason, std::string(kWorkerExited));
  // The state is "unavailable" and not "off", so a status request launches no replacement.
  EXPECT_EQ(services_->handle_services_request(op(ServicesOp::status)).state, "unavailable") << "nothing restarts";

  // Here the worker stays alive but silent. The limit for replies is cut from 3 s to 200 ms, so
  // the timeout comes quickly.
  make(R"({"onStart": [], "ops": {"status": [{"hang": true}]}})", [](ServicesSetup& setup) {
    setup.limits.exchange = 200ms;
  });
  ASSERT_EQ(services_->handle_services_request(start_request()).state, "ready");
  status = services_->handle_services_request(op(ServicesOp::status));
  EXPECT_EQ(status.reason, std::string(kResponseTimedOut));
  EXPECT_EQ(status.device_id, "dev-1") << "the failure path keeps the device";
  EXPECT_TRUE(status.enabled);
}

// The worker answers the refresh and then exits, so its end falls between two requests and not
// into a wait for a reply. That gives a different reason from a worker that exits while being
// asked.
TEST_F(DesktopServicesTest, AnExitedRuntimeIsFoundOnTheNextStatus) {
  make(R"({"ops": {"refresh-session": [{"reply": {}}, {"exit": 0}]}})");
  ASSERT_EQ(services_->handle_services_request(start_request()).state, "ready");
  const int worker = bundle_->record("start").at(0)["pid"];
  ASSERT_EQ(services_->handle_services_request(op(ServicesOp::refresh_session, "t")).state, "ready");
  // A pidfd becomes readable when its process ends. Waiting for that makes sure the status below
  // meets an ended worker. If the pidfd cannot be opened, for instance because the process is
  // already gone, the wait is skipped.
  platform::UniqueFd pidfd(::pidfd_open(worker, 0));
  if (pidfd) {
    pollfd p{pidfd.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60'000), 1);
  }
  const ServicesStatus status = services_->handle_services_request(op(ServicesOp::status));
  // `enabled` and the stored device survive, since the grant is still in the store, while deviceId
  // becomes null. A reply that timed out, by contrast, keeps deviceId.
  EXPECT_EQ(services_status_json(status).dump(),
            R"({"state":"unavailable","enabled":true,"reason":")" + std::string(kRuntimeExited) +
                R"(","manifest":null,"resourceManifest":null,"services":{},"capabilities":[],"deviceId":null,)"
                R"("storedDevice":{"deviceId":"dev-1","actorId":"actor-1","orgId":"org-1"}})");
}

TEST_F(DesktopServicesTest, AStopDuringABootstrapCancelsTheStart) {
  // The notification tells the test that the worker has received its bootstrap; the hang then
  // keeps the start waiting, with the lock held.
  make(R"({"ops": {"bootstrap": [{"notify": "bootstrap"}, {"hang": true}]}})");
  auto start = std::async(std::launch::async, [&] { return services_->handle_services_request(start_request()); });
  ASSERT_TRUE(server_.wait_for([](const auto& r) { return r.path == "/notify/bootstrap"; }, 60s));
  // Can return only because the raised counter makes the start give up and free the lock. Without
  // that it would wait out the bootstrap limit of 95 s.
  const ServicesStatus stopped = services_->handle_services_request(op(ServicesOp::stop));
  const ServicesStatus started = start.get();
  EXPECT_EQ(started.state, "unavailable");
  EXPECT_EQ(started.reason, std::string(kStartupCancelled));
  EXPECT_EQ(stopped.state, "off");
  EXPECT_EQ(grants_->stored(), std::nullopt);
  // One event each; which comes first is up to the threads.
  ASSERT_EQ(events().size(), 2u);
  // Takes the event that is not the stop's "off", whichever position it has.
  EXPECT_EQ(events()[0]["state"] == "off" ? events()[1]["reason"] : events()[0]["reason"], kStartupCancelled);
  EXPECT_FALSE(orlix::testing::process_alive(bundle_->record("start").at(0)["pid"]));
}

// Puts the stop into the gap between a start's reading of the generation and its keyring work,
// without a second thread: the hook makes the stop request itself.
TEST_F(DesktopServicesTest, AStartOvertakenByAStopStoresNothing) {
  bool inside = false;
  make("{}", [&](ServicesSetup& setup) {
    setup.after_generation_read = [&] {
      // The nested stop passes through the same hook, and without this guard it would call itself
      // without end.
      if (inside) return;
      inside = true;
      // The stop comes in after the start read its generation and takes the
      // lock first.
      EXPECT_EQ(services_->handle_services_request(op(ServicesOp::stop)).state, "off");
    };
  });
  const ServicesStatus status = services_->handle_services_request(start_request());
  EXPECT_EQ(status.state, "unavailable");
  EXPECT_EQ(status.reason, std::string(kStartupCancelled));
  // Counts the store operations, which an empty store alone would not show: a grant stored and
  // then removed would look the same.
  EXPECT_EQ(grants_->stores, 0);
  EXPECT_EQ(grants_->stored(), std::nullopt);
  EXPECT_TRUE(bundle_->record("start").empty());
}

TEST_F(DesktopServicesTest, QuitStopsTheRuntimeAndRefusesWhatFollows) {
  make();
  ASSERT_EQ(services_->handle_services_request(start_request()).state, "ready");
  const int worker = bundle_->record("start").at(0)["pid"];
  services_->shutdown_desktop_services();
  EXPECT_FALSE(orlix::testing::process_alive(worker));
  EXPECT_EQ(assistant_cancels_, 1);
  const ServicesStatus status = services_->handle_services_request(op(ServicesOp::status));
  EXPECT_EQ(status.state, "unavailable");
  EXPECT_EQ(status.reason, std::string(kShuttingDown));
  // The start had set this to true; a refusal during shutdown reports it as false.
  EXPECT_FALSE(status.enabled);
  EXPECT_EQ(events().size(), 1u) << "neither the quit nor a refused request emits";
}

TEST_F(DesktopServicesTest, QuitDuringABootstrap) {
  make(R"({"ops": {"bootstrap": [{"notify": "bootstrap"}, {"hang": true}]}})");
  auto start = std::async(std::launch::async, [&] { return services_->handle_services_request(start_request()); });
  ASSERT_TRUE(server_.wait_for([](const auto& r) { return r.path == "/notify/bootstrap"; }, 60s));
  // Must interrupt the bootstrap in the same way as a stop does, by raising the counter before it
  // waits for the lock.
  services_->shutdown_desktop_services();
  // Not the shutdown's sentence: this start already held the lock and was cancelled in its wait,
  // whereas requests that reach the lock later are refused.
  EXPECT_EQ(start.get().reason, std::string(kStartupCancelled));
  EXPECT_FALSE(orlix::testing::process_alive(bundle_->record("start").at(0)["pid"]));
}

// The quit shutdown waits for a worker that ignores its stop frame until
// the stop limit, but not under the lock. A request that was already past
// the shutdown check when the quit began (held in its keyring turn) reaches
// the lock while the worker is still being stopped: it is refused at once,
// not after the worker's limit. One that comes in meanwhile is refused
// before the lock.
TEST_F(DesktopServicesTest, QuitWaitsForAWorkerThatIgnoresStopOutsideTheLock) {
  // The worker reports the stop frame and then hangs, and with exitOnEndOfInput false the end of
  // its input does not end it either. So it lives until it is killed at the 5 s limit, which is
  // the time the checks below rely on.
  make(R"({"ops": {"stop": [{"notify": "stopping"}, {"hang": true}]}, "exitOnEndOfInput": false})",
       [](ServicesSetup& setup) { setup.runtime.stop_limit = 5s; });
  ASSERT_EQ(services_->handle_services_request(start_request()).state, "ready");
  const int worker = bundle_->record("start").at(0)["pid"];

  // Stops the status request inside its keyring read, after its first shutdown check and before
  // the lock.
  grants_->hold_next_read();
  auto held =
      std::async(std::launch::async, [&] { return services_->handle_services_request(op(ServicesOp::status)); });
  ASSERT_TRUE(grants_->wait_read_held(60s));
  auto shutdown = std::async(std::launch::async, [&] { services_->shutdown_desktop_services(); });
  // Once the worker has the stop frame, the quit has taken the runtime out of its slot and is
  // waiting for the worker.
  ASSERT_TRUE(server_.wait_for([](const auto& r) { return r.path == "/notify/stopping"; }, 60s));

  grants_->let_go_read();
  ASSERT_EQ(held.wait_for(60s), std::future_status::ready);
  // The worker is killed only at the limit: still alive, the held request
  // did not wait for its stop at the lock.
  EXPECT_TRUE(orlix::testing::process_alive(worker)) << "the held request waited for the worker's stop";
  // A wait of zero just asks whether the quit has finished; it must still be waiting for the
  // worker.
  EXPECT_EQ(shutdown.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(held.get().reason, std::string(kShuttingDown));

  const ServicesStatus refused = services_->handle_services_request(op(ServicesOp::status));
  EXPECT_EQ(refused.reason, std::string(kShuttingDown));
  EXPECT_TRUE(orlix::testing::process_alive(worker)) << "the refusal waited for the worker's stop";

  shutdown.get();
  EXPECT_FALSE(orlix::testing::process_alive(worker)) << "killed once the stop limit passed";
  // The one event is the start's; neither refused request emitted.
  EXPECT_EQ(events().size(), 1u);
}

// The store throws before the lock is taken, so the exception reaches the caller and the next
// request is carried out as usual. An answer of "unavailable" here would mean a poisoned lock.
TEST_F(DesktopServicesTest, AGrantStoreThatThrowsLeavesTheLockSound) {
  make();
  grants_->throw_on_read = true;
  EXPECT_THROW(services_->handle_services_request(op(ServicesOp::refresh_session, "t")), std::runtime_error);
  grants_->throw_on_read = false;
  EXPECT_EQ(services_->handle_services_request(op(ServicesOp::refresh_session, "t")).state, "off");
}

TEST_F(DesktopServicesTest, APoisonedLockAnswersBusy) {
  bool throw_environment = true;
  make("{}", [&](ServicesSetup& setup) {
    // Called while a worker is being launched, so its exception leaves with the lock held and
    // poisons it.
    setup.environment = [&]() -> std::vector<std::string> {
      if (throw_environment) throw std::runtime_error("environment failed");
      return {};
    };
  });
  // A status with nothing running starts the runtime under the lock.
  EXPECT_THROW(services_->handle_services_request(op(ServicesOp::status)), std::runtime_error);
  // The collaborator works again from here on, so the busy answer below comes from the poisoned
  // lock and not from a second failure.
  throw_environment = false;
  const int reads = grants_->reads;
  const ServicesStatus status = services_->handle_services_request(op(ServicesOp::status));
  EXPECT_EQ(grants_->reads, reads) << "a refused request leaves the keyring alone";
  EXPECT_EQ(status.state, "unavailable");
  EXPECT_EQ(status.reason, std::string(kSupervisorBusy));
  // Neither the request that threw nor the one refused as busy got as far as emitting.
  EXPECT_TRUE(events().empty());
  services_->shutdown_desktop_services();  // returns at once on a poisoned lock
}

}  // namespace
}  // namespace orlix::services
