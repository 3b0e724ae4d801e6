/*
 * Runs the client against real child processes, mostly a fake bridge whose behaviour is chosen by
 * a scenario name in its environment. The fixture's start() builds a client and launches the
 * process; the tests then compare what the client returns with what the fake logged as received.
 * Limits are short where no answer will come and long where one is expected. The interrupt event
 * belongs to the fixture and is shared by each client that start() makes.
 */
#include "core/mcp/bridge_client.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "core/supervisor/launch_plan.hpp"
#include "platform/pidfd_compat_posix.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::mcp {
namespace {

using std::chrono::milliseconds;
using supervisor::BridgeState;

// Writing to a pipe whose reader has exited raises SIGPIPE, which by default would kill the whole
// test program. Ignored, it turns into an ordinary write error that the client can report.
class IgnoreSigpipe : public ::testing::Environment {
 public:
  void SetUp() override { platform::ignore_sigpipe(); }
};
// The variable exists so that the registration runs before main(); GoogleTest takes ownership of
// the environment.
[[maybe_unused]] const auto* const kSigpipe = ::testing::AddGlobalTestEnvironment(new IgnoreSigpipe);

// The texts are written out instead of taken from the supervisor's constants, so a change of
// wording there fails these tests.
const BridgeState kSilent = BridgeState::failed("the bridge stopped without saying why");
const BridgeState kNotAnswering = BridgeState::failed("the bridge is running but did not answer");

// One fake sidecar per test, with its log of every line it received.
class BridgeClientTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
  // interrupt_.
  void SetUp() override {
    auto made = platform::WakeEvent::create();
    ASSERT_TRUE(made);
    interrupt_ = std::make_unique<platform::WakeEvent>(std::move(*made));
  }

  // Each call replaces client_ and destroys the one before, so a reference from an earlier call
  // must not be used afterwards. A plan that names its own program is used instead of the fake
  // bridge, and scenario then has no effect. EXPECT is used because ASSERT cannot return from a
  // function with a result.
  BridgeClient& start(const std::string& scenario, ExchangeLimits limits = {}, supervisor::LaunchPlan plan = {}) {
    client_ = std::make_unique<BridgeClient>(ClientOptions{.program_version = "0.1.0", .limits = limits},
                                             base::system_clock(), interrupt_.get());
    if (plan.program.empty()) {
      plan = supervisor::serve_plan(ORLIX_FAKE_STAAD_BRIDGE,
                                    {{"FAKE_BRIDGE_SCENARIO", scenario}, {"FAKE_BRIDGE_LOG", log_path()}});
    }
    plan.job_host = ORLIX_JOB_HOST;
    auto started = client_->start(plan);
    EXPECT_TRUE(started) << started.error().message;
    return *client_;
  }

  std::string log_path() const { return dir_ / "bridge.log"; }

  // What the sidecar received, without its pid line.
  std::vector<std::string> received() const {
    // If the log does not exist yet, the first getline fails and the result is empty.
    std::ifstream in(log_path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("pid ")) lines.push_back(line);
    }
    return lines;
  }

  orlix::testing::TempFolder dir_;
  std::unique_ptr<platform::WakeEvent> interrupt_;
  std::unique_ptr<BridgeClient> client_;
};

const ExchangeLimits kShort{.exchange = milliseconds(300),
                            .call = milliseconds(300),
                            .stderr_end_wait = milliseconds(500)};

TEST_F(BridgeClientTest, AConnectedBridgeIsProbedListedCensusedAndCalled) {
  BridgeClient& client = start("connected");
  EXPECT_EQ(client.probe_model(), BridgeState::connected("frame.std", "2024"));
  EXPECT_TRUE(client.initialized());
  auto census = client.read_census();
  ASSERT_TRUE(census);
  EXPECT_EQ(*census, (std::vector<CensusTool>{{"get_model_info", {}},
                                              {"read_nodes", {"nodes", "case"}},
                                              {"read_supports", {}}}));
  auto tools = client.list_tools();
  ASSERT_TRUE(tools);
  ASSERT_EQ(tools->size(), 2u);
  EXPECT_EQ((*tools)[1].input_schema["properties"].dump(),
            R"({"nodes":{"type":"string"},"case":{"type":"string"}})");
  const Json arguments = Json::parse(R"({"z":"é","a":[1]})");
  EXPECT_EQ(client.call_tool("read_nodes", &arguments), (CallOutcome{R"({"z":"é","a":[1]})", true}));
  // The probe, census, listing and call took ids 2 to 5. With the two handshake lines that makes
  // the six lines checked below.
  EXPECT_EQ(client.next_id(), 6u);

  const std::vector<std::string> lines = received();
  ASSERT_EQ(lines.size(), 6u);
  // getline removed the line end that message_line() adds, so the expected text is cut to the
  // logged length.
  EXPECT_EQ(lines[0], message_line(initialize_request("0.1.0")).substr(0, lines[0].size()));
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(lines[2],
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_model_info","arguments":{}}})");
  EXPECT_EQ(
      lines[5],
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"read_nodes","arguments":{"z":"é","a":[1]}}})");
}

TEST_F(BridgeClientTest, EachScenarioEndsTheProbeAsDecided) {
  struct Case {
    std::string scenario;
    BridgeState want;
  };
  const Case cases[] = {
      {"no_model", BridgeState::no_model_open()},
      {"is_error", BridgeState::failed("STAAD.Pro refused the read")},
      // Still running, but never answering: it has not stopped.
      {"hang", kNotAnswering},
      {"hang_after_handshake", kNotAnswering},
      {"after_notification", BridgeState::connected("frame.std", "2024")},
      {"die_mid_line", BridgeState::failed("the bridge lost STAAD.Pro")},
      {"stderr_flood", BridgeState::connected("frame.std", "2024")},
      {"noise", BridgeState::connected("frame.std", "2024")},
      {"unusable", BridgeState::failed("the bridge answered something this shell could not read")},
  };
  for (const Case& c : cases) {
    // A generous deadline for those that answer, so a slow machine passes.
    const bool silent = c.scenario.starts_with("hang");
    EXPECT_EQ(start(c.scenario, silent ? kShort : ExchangeLimits{}).probe_model(), c.want) << c.scenario;
  }
}

TEST_F(BridgeClientTest, AnUnusableReplyEndsEveryExchangeAtOnce) {
  BridgeClient& client = start("unusable");
  EXPECT_EQ(client.read_census(), std::nullopt);
  EXPECT_EQ(client.list_tools(), std::nullopt);
  EXPECT_EQ(client.call_tool("x", nullptr),
            (CallOutcome{"the bridge answered something this shell could not read", false}));
  const Json arguments = Json::object();
  // This destroys the client behind the reference above, which is why the next call goes through
  // client_.
  start("is_error");
  // call_tool keeps the tool's error text as it came, while a probe of the same scenario shows
  // only the message inside it.
  EXPECT_EQ(client_->call_tool("x", &arguments),
            (CallOutcome{R"({"message":"STAAD.Pro refused the read"})", false}));
}

TEST_F(BridgeClientTest, AFailedHandshakeIsRedoneWithIdOneAndTheNextFreeId) {
  BridgeClient& client = start("hang", kShort);
  EXPECT_EQ(client.probe_model(), kNotAnswering);
  EXPECT_FALSE(client.initialized());
  EXPECT_EQ(client.next_id(), 2u);  // the handshake failed before an id was taken
  EXPECT_EQ(client.list_tools(), std::nullopt);
  std::vector<std::string> lines = received();
  // Two failed handshakes of two lines each: initialize, notification, then both again, so index 2
  // is the second initialize.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[2].starts_with(R"({"jsonrpc":"2.0","id":1,"method":"initialize")")) << lines[2];

  BridgeClient& answered = start("hang_after_handshake", kShort);
  EXPECT_EQ(answered.probe_model(), kNotAnswering);
  EXPECT_TRUE(answered.initialized());
  EXPECT_EQ(answered.read_census(), std::nullopt);
  lines = received();
  // Here the handshake succeeded, so the unanswered probe used id 2 and the census went on with 3.
  EXPECT_EQ(lines.back(), R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{}})");
}

TEST_F(BridgeClientTest, AnIdIsUsedOnceEvenWhenItsWriteFails) {
  // The handshake gets two seconds, so a loaded machine starting the fake
  // bridge slowly does not fail it; the call after it still ends at 300 ms.
  BridgeClient& client = start("deaf_after_handshake", {.exchange = std::chrono::seconds(2),
                                                        .call = milliseconds(300),
                                                        .stderr_end_wait = milliseconds(500)});
  ASSERT_TRUE(client.ensure_initialized());
  // One MiB is far more than a pipe holds by default on Linux, so the write cannot complete while
  // the fake reads nothing, and it runs into the 300 ms limit. The call still uses up id 2.
  const Json big = Json{{"data", std::string(1 << 20, 'x')}};
  EXPECT_EQ(client.call_tool("read_nodes", &big), std::nullopt);
  EXPECT_EQ(client.next_id(), 3u);
  EXPECT_EQ(client.list_tools(), std::nullopt);
  EXPECT_EQ(client.next_id(), 4u);
}

TEST_F(BridgeClientTest, AnOverLongOrNonUtf8LineEndsOneExchangeAndTheNextGoesOn) {
  for (const std::string scenario : {"over_long", "non_utf8"}) {
    BridgeClient& client = start(scenario);
    // The bad line ends the first probe long before its 30 s are over. The process still runs and
    // its output is open, so the result is not answering, not stopped.
    EXPECT_EQ(client.probe_model(), kNotAnswering) << scenario;
    EXPECT_EQ(client.probe_model(), BridgeState::connected("frame.std", "2024")) << scenario;
  }
}

TEST_F(BridgeClientTest, ProbingAnExitedProcessWritesNothingAndReadsItsAccount) {
  BridgeClient& client =
      start("", {},
            {.program = ORLIX_FAKE_EXIT, .arguments = {"1", "\r\nSTAAD.Pro is not running on this machine\n"}});
  // Not our child (its job host reaps it): its pidfd tells the end.
  platform::UniqueFd pidfd(::pidfd_open(*client.pid(), 0));
  pollfd p{pidfd.get(), POLLIN, 0};
  while (pidfd && ::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  EXPECT_EQ(client.probe_model(), BridgeState::no_model_open());
  EXPECT_FALSE(client.pid());
  // With the process gone, the exchange ended before the handshake, so no id was taken.
  EXPECT_EQ(client.next_id(), 2u);
  // The account was taken; a second probe finds nothing more to say.
  EXPECT_EQ(client.probe_model(), kSilent);
}

TEST_F(BridgeClientTest, TheInterruptEndsAnExchangeInFlightAndAStartCanClearIt) {
  // With limits of an hour, only the interrupt can end this probe in reasonable time.
  BridgeClient& client = start("hang", {.exchange = std::chrono::hours(1), .call = std::chrono::hours(1)});
  std::thread probe([&] { EXPECT_EQ(client.probe_model(), kNotAnswering); });
  // The signal may come before the thread has begun to wait. The event stays set until clear(), so
  // it is not lost.
  interrupt_->signal();
  // The thread uses the client that the next start() destroys, so it must be finished first.
  probe.join();

  interrupt_->clear();
  BridgeClient& fresh = start("connected");
  EXPECT_EQ(fresh.probe_model(), BridgeState::connected("frame.std", "2024"));
  interrupt_->signal();
  EXPECT_EQ(fresh.list_tools(), std::nullopt);
  interrupt_->clear();
  // The late reply to the cut listing is passed over.
  EXPECT_TRUE(fresh.list_tools());
}

TEST_F(BridgeClientTest, AMissingProgramIsAStartError) {
  // The fixture's start() expects success, so this test builds its own client.
  BridgeClient client({.program_version = "0.1.0"}, base::system_clock(), interrupt_.get());
  auto started =
      client.start({.program = dir_ / "staad-bridge", .arguments = {"serve"}, .job_host = ORLIX_JOB_HOST});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code, ENOENT);
  // With no process and no error stream the account is empty, which is classified as stopping
  // without a reason.
  EXPECT_EQ(client.probe_model(), kSilent);
  EXPECT_EQ(client.call_tool("x", nullptr), std::nullopt);
}

}  // namespace
}  // namespace orlix::mcp
