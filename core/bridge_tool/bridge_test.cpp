#include "core/bridge_tool/bridge.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/bridge_tool/tool_results.hpp"
#include "platform/process.hpp"
#include "testing/marked_processes.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::bridge_tool {

// Reaches the locks, to poison them as a task that threw would.
struct BridgeTestAccess {
  static void poison_control(Bridge& b) { b.control_.lock()->poison(); }
  static void poison_watchers(Bridge& b) { b.watchers_.lock()->poison(); }
  static void poison_state(Bridge& b) { b.state_.lock()->poison(); }
  static void poison_client(Bridge& b) { b.client_.lock()->poison(); }
  static std::uint64_t generation(Bridge& b) { return **b.control_.lock(); }
  static std::uint64_t watchers(Bridge& b) { return **b.watchers_.lock(); }
  static auto hold_control(Bridge& b) { return b.control_.lock(); }
  static void after_read(Bridge& b, std::function<void()> hook) { b.after_read_for_tests_ = std::move(hook); }
};

namespace {

using std::chrono::milliseconds;
using supervisor::BridgeState;
using Access = BridgeTestAccess;

class IgnoreSigpipe : public ::testing::Environment {
 public:
  void SetUp() override { platform::ignore_sigpipe(); }
};
[[maybe_unused]] const auto* const kSigpipe = ::testing::AddGlobalTestEnvironment(new IgnoreSigpipe);

// Every thread the bridge starts, so a test can wait for all of them (and
// for those they start in turn).
class Threads {
 public:
  void start(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    ++started_;
    threads_.emplace_back([this, body = std::move(body)] {
      body();
      std::lock_guard done(mutex_);
      ++finished_;
      changed_.notify_all();
    });
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  // Whether `count` threads have finished (in all) within the limit.
  bool wait_finished(int count, milliseconds limit = milliseconds(60'000)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return finished_ >= count; });
  }
  void join_all() {
    for (;;) {
      std::vector<std::thread> batch;
      {
        std::lock_guard lock(mutex_);
        batch.swap(threads_);
      }
      if (batch.empty()) return;
      for (std::thread& t : batch) t.join();
    }
  }
  ~Threads() { join_all(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
  int started_ = 0;
  int finished_ = 0;
};

// The poller's clock: each sleep waits until the test lets one pass.
class GateClock : public base::Clock {
 public:
  std::int64_t wall_ms() const override { return 0; }
  std::uint64_t awake_ms() const override { return 0; }
  void sleep_ms(std::uint64_t) override {
    std::unique_lock lock(mutex_);
    ++sleeping_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return passes_ > 0; });
    --passes_;
    --sleeping_;
    changed_.notify_all();
  }
  // Waits until `count` sleepers wait, then lets them all wake once.
  void pass(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sleeping_ == count && passes_ == 0; });
    passes_ += count;
    changed_.notify_all();
    changed_.wait(lock, [&] { return passes_ == 0; });
  }
  // Lets one of the sleepers wake, whichever it is.
  void pass_one() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sleeping_ > 0 && passes_ == 0; });
    ++passes_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return passes_ == 0; });
  }
  // Whether `count` sleepers wait within the limit: the pollers let
  // through have done their round and sleep again.
  bool wait_sleeping(int count, milliseconds limit = milliseconds(60'000)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return sleeping_ == count && passes_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int sleeping_ = 0;
  int passes_ = 0;
};

class FakeHost : public BridgeHost {
 public:
  void emit_bridge_state(const Json& payload) override { record("state " + payload.dump()); }
  // Whether `event` is among those recorded and not yet taken, within the limit.
  bool wait_for_event(const std::string& event, milliseconds limit = milliseconds(60'000)) {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, limit, [&] { return std::ranges::find(events_, event) != events_.end(); });
  }
  void refresh_tray_menu() override { record("tray"); }
  void emit_send_tools(const Json& payload) override { record("tools " + payload.dump()); }
  bool settings_window_open() override { return settings_open; }
  bool staad_installed() override { return installed; }
  supervisor::LaunchPlan serve_plan() override { return plan; }
  void start_thread(std::string_view, std::function<void()> body) override { threads.start(std::move(body)); }

  std::vector<std::string> take_events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

  std::atomic<bool> settings_open = false;
  std::atomic<bool> installed = true;
  supervisor::LaunchPlan plan;
  Threads threads;

 private:
  void record(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    recorded_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable recorded_;
  std::vector<std::string> events_;
};

std::string state_event(const BridgeState& state) { return "state " + bridge_state_payload(state).dump(); }

const BridgeState kConnected = BridgeState::connected("frame.std", "2024");
const std::string kCensus =
    R"(tools [{"name":"get_model_info","arguments":[]},{"name":"read_nodes","arguments":["nodes","case"]},)"
    R"({"name":"read_supports","arguments":[]}])";

class BridgeTest : public ::testing::Test {
 protected:
  std::shared_ptr<Bridge> make(const std::string& scenario, mcp::ExchangeLimits limits = {},
                               std::string model_file = "frame.std") {
    host_ = std::make_shared<FakeHost>();
    host_->plan = supervisor::serve_plan(ORLIX_FAKE_STAAD_BRIDGE, {{"FAKE_BRIDGE_SCENARIO", scenario},
                                                                   {"FAKE_BRIDGE_LOG", log_path()},
                                                                   {"FAKE_BRIDGE_MODEL_FILE", model_file}});
    host_->plan.job_host = ORLIX_JOB_HOST;
    auto bridge = Bridge::create(host_, {.client = {.program_version = "0.1.0", .limits = limits},
                                         .poll_clock = &gate_,
                                         .poll_interval_ms = 10'000});
    EXPECT_TRUE(bridge);
    return *bridge;
  }

  std::string log_path() const { return dir_ / "bridge.log"; }
  std::size_t lines_received(std::string_view part = {}) const {
    std::ifstream in(log_path());
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) {
      count += line.starts_with("pid ") || line.find(part) == std::string::npos ? 0 : 1;
    }
    return count;
  }
  // The pid of the sidecar started last.
  int sidecar_pid() const {
    std::ifstream in(log_path());
    int pid = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("pid ")) pid = std::stoi(line.substr(4));
    }
    return pid;
  }

  // Waits, woken by inotify, until the sidecar has logged `count` lines holding `part`.
  bool wait_for_received(std::string_view part, std::size_t count = 1) {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(fd, dir_.path().c_str(), IN_CLOSE_WRITE | IN_CREATE);
    const auto logged = [&] { return lines_received(part) >= count; };
    bool found = logged();
    while (!found) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 60'000) <= 0) break;
      char events[4096];
      (void)!::read(fd, events, sizeof events);
      found = logged();
    }
    ::close(fd);
    return found;
  }

  void TearDown() override {
    if (bridge_) bridge_->stop_bridge_quietly();
    if (host_) host_->threads.join_all();
  }

  testing::TempFolder dir_;
  GateClock gate_;
  std::shared_ptr<FakeHost> host_;
  std::shared_ptr<Bridge> bridge_;
};

TEST_F(BridgeTest, AToggleStartsChecksAndStopsWithExactEvents) {
  bridge_ = make("connected");
  bridge_->toggle_bridge();
  host_->threads.join_all();
  EXPECT_EQ(host_->take_events(), (std::vector<std::string>{state_event(BridgeState::starting()), "tray",
                                                            state_event(kConnected), "tray"}));
  EXPECT_EQ(bridge_->bridge_snapshot(), kConnected);
  EXPECT_EQ(write_settings_state(bridge_->bridge_settings_state()).dump(),
            "{\"enabled\":true,\"available\":true,\"line\":\"Connected \u00B7 frame.std \u00B7 "
            "2024\",\"detail\":null}");

  // An equal state is silent; a check that finds the same model publishes nothing.
  bridge_->publish_bridge_state(kConnected);
  bridge_->spawn_bridge_check();
  host_->threads.join_all();
  EXPECT_EQ(host_->take_events(), std::vector<std::string>{});

  bridge_->toggle_bridge();
  EXPECT_EQ(host_->take_events(), (std::vector<std::string>{state_event(BridgeState::off()), "tray"}));
  EXPECT_EQ(Access::generation(*bridge_), 2u);
}

TEST_F(BridgeTest, WithoutStaadProATogglePublishesNothingButMovesTheGeneration) {
  bridge_ = make("connected");
  host_->installed = false;
  bridge_->toggle_bridge();
  bridge_->set_bridge_enabled(true);
  EXPECT_EQ(host_->take_events(), std::vector<std::string>{});
  EXPECT_EQ(Access::generation(*bridge_), 2u);
  EXPECT_EQ(bridge_->bridge_settings_state(),
            (DesktopSettingsState{.enabled = false, .available = false, .line = "Off", .detail = std::nullopt}));
  EXPECT_EQ(lines_received(), 0u);
}

TEST_F(BridgeTest, SetEnabledActsOnlyWhenTheWishDiffers) {
  bridge_ = make("connected");
  host_->plan.program = dir_ / "staad-bridge";  // missing
  bridge_->set_bridge_enabled(false);
  EXPECT_EQ(Access::generation(*bridge_), 0u);
  bridge_->set_bridge_enabled(true);
  const BridgeState failed =
      BridgeState::failed(dir_ / "staad-bridge" +
                          " could not be started \u2014 No such file or directory (os error 2)");
  EXPECT_EQ(host_->take_events(), (std::vector<std::string>{state_event(BridgeState::starting()), "tray",
                                                            state_event(failed), "tray"}));
  // Failed counts as on: enabling again changes nothing, not even the generation.
  bridge_->set_bridge_enabled(true);
  EXPECT_EQ(Access::generation(*bridge_), 1u);
  EXPECT_EQ(host_->take_events(), std::vector<std::string>{});
  // A check never probes Failed again.
  bridge_->run_bridge_check();
  EXPECT_EQ(host_->take_events(), std::vector<std::string>{});
  bridge_->set_bridge_enabled(false);
  EXPECT_EQ(host_->take_events(), (std::vector<std::string>{state_event(BridgeState::off()), "tray"}));
  EXPECT_EQ(Access::generation(*bridge_), 2u);
}

// The first read is held after it has read, until the test lets it go on;
// later ones pass.
class HeldRead {
 public:
  std::function<void()> hook() {
    return [this] {
      if (taken_.exchange(true)) return;
      reached_.set_value();
      go_on_.get_future().wait();
    };
  }
  bool reached() { return reached_future_.wait_for(std::chrono::seconds(60)) == std::future_status::ready; }
  void go_on() { go_on_.set_value(); }

 private:
  std::promise<void> reached_;
  std::future<void> reached_future_ = reached_.get_future();
  std::promise<void> go_on_;
  std::atomic<bool> taken_ = false;
};

// Off and on again while a check or census has read the old process: the
// state is running again, so only the generation tells that the read is
// stale.
TEST_F(BridgeTest, ATurnOffAndOnDuringAReadDropsTheReadsResult) {
  for (const bool census : {false, true}) {
    bridge_ = make("connected", {}, "a.std|b.std");
    bridge_->toggle_bridge();
    host_->threads.join_all();
    ASSERT_EQ(bridge_->bridge_snapshot(), BridgeState::connected("a.std", "2024"));
    host_->take_events();

    HeldRead held;
    Access::after_read(*bridge_, held.hook());
    // The old process names b.std now, and its tool list is the census.
    std::thread read([&] { census ? bridge_->run_census() : bridge_->run_bridge_check(); });
    ASSERT_TRUE(held.reached());
    bridge_->toggle_bridge();
    bridge_->toggle_bridge();
    host_->threads.join_all();  // the new process's own check: a.std
    held.go_on();
    read.join();
    EXPECT_EQ(host_->take_events(),
              (std::vector<std::string>{state_event(BridgeState::off()), "tray",
                                        state_event(BridgeState::starting()), "tray",
                                        state_event(BridgeState::connected("a.std", "2024")), "tray"}))
        << (census ? "census" : "check");
    EXPECT_EQ(bridge_->bridge_snapshot(), BridgeState::connected("a.std", "2024"));
    bridge_->stop_bridge_quietly();
  }
}

TEST_F(BridgeTest, AFreshConnectionWithSettingsOpenPublishesThenTakesTheCensus) {
  bridge_ = make("connected", {}, "a.std|b.std");
  host_->settings_open = true;
  bridge_->toggle_bridge();
  host_->threads.join_all();
  EXPECT_EQ(host_->take_events(),
            (std::vector<std::string>{state_event(BridgeState::starting()), "tray",
                                      state_event(BridgeState::connected("a.std", "2024")), "tray", kCensus}));
  // Connected with another file is published, but it is no fresh connection.
  bridge_->spawn_bridge_check();
  host_->threads.join_all();
  EXPECT_EQ(host_->take_events(),
            (std::vector<std::string>{state_event(BridgeState::connected("b.std", "2024")), "tray"}));
  // A census asked for while on.
  bridge_->spawn_census();
  host_->threads.join_all();
  EXPECT_EQ(host_->take_events(), std::vector<std::string>{kCensus});
  bridge_->toggle_bridge();
  host_->take_events();
  bridge_->run_census();
  EXPECT_EQ(host_->take_events(), std::vector<std::string>{});
}

TEST_F(BridgeTest, ThePollerChecksWhileSettingsIsOpenAndTheBridgeIsOn) {
  bridge_ = make("connected", {}, "a.std|b.std");
  // Off: the first tick ends the poller, and nothing is checked.
  bridge_->watch_bridge();
  gate_.pass(1);
  host_->threads.join_all();
  EXPECT_EQ(host_->take_events(), std::vector<std::string>{});

  // Turning the bridge on while Settings stays open starts no poller.
  bridge_->toggle_bridge();
  host_->threads.join_all();
  host_->take_events();
  // Close and open again: the count rises from 0, and a new poller starts.
  bridge_->release_bridge_watcher();
  bridge_->watch_bridge();
  gate_.pass(1);  // its check finds the second file
  gate_.wait_sleeping(1);
  gate_.pass(1);
  gate_.wait_sleeping(1);
  bridge_->release_bridge_watcher();
  bridge_->release_bridge_watcher();  // more releases than watches stay at 0
  EXPECT_EQ(Access::watchers(*bridge_), 0u);
  gate_.pass(1);  // sees no window and ends
  host_->threads.join_all();
  EXPECT_EQ(host_->take_events(),
            (std::vector<std::string>{state_event(BridgeState::connected("b.std", "2024")), "tray"}));
}

TEST_F(BridgeTest, ReopeningWithinAPeriodRunsTwoPollers) {
  bridge_ = make("connected");
  bridge_->toggle_bridge();
  host_->threads.join_all();  // the start's check: one probe, one finished thread
  bridge_->watch_bridge();
  bridge_->release_bridge_watcher();
  bridge_->watch_bridge();
  // The old poller sleeps on beside the new one.
  ASSERT_TRUE(gate_.wait_sleeping(2));
  // Woken one at a time, each round checks once, and both go on sleeping:
  // the old one sees a window open.
  for (int round = 1; round <= 2; ++round) {
    gate_.pass_one();
    ASSERT_TRUE(host_->threads.wait_finished(1 + round));
    EXPECT_EQ(lines_received("get_model_info"), 1u + round);
    ASSERT_TRUE(gate_.wait_sleeping(2)) << round;
  }
  bridge_->release_bridge_watcher();
  gate_.pass(2);  // no window: both end
  host_->threads.join_all();
  EXPECT_TRUE(gate_.wait_sleeping(0, milliseconds(0)));
  EXPECT_EQ(lines_received("get_model_info"), 3u);
}

TEST_F(BridgeTest, ToolCallsAnswerFromTheBridgeAndOffStatesNeverWriteToIt) {
  bridge_ = make("connected");
  EXPECT_EQ(bridge_->call_bridge_tool(std::nullopt, std::nullopt), tools_off_json());
  EXPECT_EQ(bridge_->call_bridge_tool("x", std::nullopt), call_failed_json(kBridgeOffText));
  bridge_->toggle_bridge();
  host_->threads.join_all();

  const Json listed = bridge_->call_bridge_tool(std::nullopt, std::nullopt);
  EXPECT_EQ(listed["bridge"], "on");
  EXPECT_EQ(listed["tools"].size(), 2u);
  EXPECT_EQ(bridge_->call_bridge_tool("read_nodes", Json::parse(R"({"z":1,"a":2})")).dump(),
            R"({"ok":true,"text":"{\"z\":1,\"a\":2}"})");
  EXPECT_EQ(bridge_->call_bridge_tool("", Json::parse("[1,2]")).dump(), R"({"ok":true,"text":"{}"})");

  const std::size_t before = lines_received();
  for (const BridgeState& off :
       {BridgeState::no_model_open(), BridgeState::no_token(), BridgeState::failed("x")}) {
    bridge_->publish_bridge_state(off);
    EXPECT_EQ(bridge_->call_bridge_tool(std::nullopt, std::nullopt), tools_off_json());
    EXPECT_EQ(bridge_->call_bridge_tool("read_nodes", std::nullopt), call_failed_json(kBridgeOffText));
  }
  EXPECT_EQ(lines_received(), before);

  // A process that died while the state says Connected does not answer.
  bridge_->publish_bridge_state(kConnected);
  bridge_->stop_bridge_quietly();
  EXPECT_EQ(bridge_->call_bridge_tool(std::nullopt, std::nullopt), tools_silent_json());
  EXPECT_EQ(bridge_->call_bridge_tool("x", std::nullopt), call_failed_json(kBridgeSilentText));
}

TEST_F(BridgeTest, TheQuitPathsStopDoesNotWaitForAHungExchangeAndAStartClearsIt) {
  bridge_ = make("connected", {.exchange = std::chrono::hours(1), .call = std::chrono::hours(1)});
  host_->plan.environment["FAKE_BRIDGE_GATE"] = dir_ / "never";
  bridge_->toggle_bridge();
  host_->threads.join_all();
  EXPECT_EQ(bridge_->bridge_snapshot(), kConnected);
  // A call the bridge holds for an hour.
  std::thread call([&] {
    EXPECT_EQ(bridge_->call_bridge_tool("x", std::nullopt), call_failed_json(kBridgeSilentText));
  });
  EXPECT_TRUE(wait_for_received(R"("name":"x")"));
  bridge_->stop_bridge_quietly();
  call.join();
  // The quiet stop publishes nothing.
  EXPECT_EQ(host_->take_events(), (std::vector<std::string>{state_event(BridgeState::starting()), "tray",
                                                            state_event(kConnected), "tray"}));

  // A stop, then a start: the start clears the interrupt and the bridge answers.
  bridge_->toggle_bridge();
  host_->plan.environment.erase("FAKE_BRIDGE_GATE");
  bridge_->toggle_bridge();
  host_->threads.join_all();
  EXPECT_EQ(bridge_->call_bridge_tool("x", Json::object()), call_reply_json({.text = "{}", .ok = true}));
}

TEST_F(BridgeTest, TheQuitPathsStopDuringAProbePublishesNothing) {
  bridge_ = make("hang", {.exchange = std::chrono::hours(1), .call = std::chrono::hours(1)});
  bridge_->toggle_bridge();  // Starting, and a check that waits in its probe
  ASSERT_TRUE(wait_for_received("initialize"));
  bridge_->stop_bridge_quietly();
  host_->threads.join_all();
  EXPECT_EQ(host_->take_events(), (std::vector<std::string>{state_event(BridgeState::starting()), "tray"}));
}

// Disabling through desktop_settings stops as a toggle does: the call in
// flight is cut short rather than waited for until its deadline.
TEST_F(BridgeTest, DisablingCutsTheExchangeInFlightShort) {
  bridge_ = make("connected", {.call = std::chrono::hours(1)});
  host_->plan.environment["FAKE_BRIDGE_GATE"] = dir_ / "never";
  bridge_->set_bridge_enabled(true);
  host_->threads.join_all();  // the start's own check is answered: get_model_info is no call
  std::thread call([&] {
    EXPECT_EQ(bridge_->call_bridge_tool("read_nodes", Json::parse(R"({"a":1})")),
              call_failed_json(kBridgeSilentText));
  });
  EXPECT_TRUE(wait_for_received(R"("name":"read_nodes")"));
  bridge_->set_bridge_enabled(false);
  call.join();
  EXPECT_EQ(bridge_->bridge_snapshot(), BridgeState::off());
}

TEST_F(BridgeTest, PoisonedLocksMakeTheirOperationsDoNothing) {
  {
    bridge_ = make("connected");
    Access::poison_control(*bridge_);
    bridge_->toggle_bridge();
    bridge_->set_bridge_enabled(true);
    bridge_->run_bridge_check();
    bridge_->run_census();
    EXPECT_EQ(host_->take_events(), std::vector<std::string>{});
    EXPECT_EQ(lines_received(), 0u);
  }
  {
    bridge_ = make("connected");
    bridge_->publish_bridge_state(kConnected);
    host_->take_events();
    Access::poison_state(*bridge_);
    EXPECT_EQ(bridge_->bridge_snapshot(), BridgeState::off());
    // Nothing is stored, but the pages and the tray hear Off.
    bridge_->publish_bridge_state(BridgeState::failed("x"));
    EXPECT_EQ(host_->take_events(), (std::vector<std::string>{state_event(BridgeState::off()), "tray"}));
  }
  {
    bridge_ = make("connected");
    Access::poison_client(*bridge_);
    bridge_->toggle_bridge();  // Starting, then nothing
    host_->threads.join_all();
    EXPECT_EQ(host_->take_events(), (std::vector<std::string>{state_event(BridgeState::starting()), "tray"}));
    EXPECT_EQ(bridge_->call_bridge_tool(std::nullopt, std::nullopt), tools_off_json());
    EXPECT_EQ(bridge_->call_bridge_tool("x", std::nullopt), call_failed_json(kBridgeSilentText));
    bridge_->run_bridge_check();
    bridge_->toggle_bridge();  // Off without touching the process
    EXPECT_EQ(host_->take_events(), (std::vector<std::string>{state_event(BridgeState::off()), "tray"}));
    bridge_->stop_bridge_quietly();
  }
  {
    bridge_ = make("connected");
    Access::poison_watchers(*bridge_);
    bridge_->watch_bridge();
    bridge_->release_bridge_watcher();
    host_->threads.join_all();  // no poller was started, so nothing waits on the gate
  }
}

TEST_F(BridgeTest, ASpawnedToggleReturnsAtOnce) {
  bridge_ = make("connected");
  // A toggle made on the calling thread would wait for this lock.
  std::optional control{Access::hold_control(*bridge_)};
  ASSERT_TRUE(*control);
  auto returned = std::async(std::launch::async, [&] { bridge_->spawn_toggle_bridge(); });
  EXPECT_EQ(returned.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  control.reset();
  returned.wait();
  host_->threads.join_all();
  EXPECT_EQ(bridge_->bridge_snapshot(), kConnected);
}

TEST_F(BridgeTest, OffAndTheQuitPathsStopLeaveNothingTheSidecarStarted) {
  bridge_ = make("ignore_eof");
  const std::string mark = "ORLIX_TEST_MARK=" + dir_.path();
  host_->plan.environment["ORLIX_TEST_MARK"] = dir_.path();
  // Its grandchild ignores SIGTERM and has left the sidecar's session.
  host_->plan.environment["FAKE_BRIDGE_GRANDCHILD"] = "1";
  for (const bool quit : {false, true}) {
    bridge_->toggle_bridge();
    host_->threads.join_all();
    ASSERT_EQ(bridge_->bridge_snapshot(), kConnected);
    // The job host, the sidecar and its grandchild.
    ASSERT_TRUE(testing::marked_count_reaches(mark, 3, milliseconds(60'000)));
    if (quit) {
      bridge_->stop_bridge_quietly();
    } else {
      bridge_->toggle_bridge();
    }
    EXPECT_EQ(testing::marked_process_count(mark), 0) << (quit ? "quit" : "off");
  }
}

TEST_F(BridgeTest, NothingOfTheBridgeOutlivesItsOwnerKilledWithSignal9) {
  const std::string mark = "ORLIX_TEST_MARK=" + dir_.path();
  auto owner = platform::ChildProcess::spawn({.program = ORLIX_FAKE_BRIDGE_OWNER,
                                              .arguments = {ORLIX_JOB_HOST, ORLIX_FAKE_STAAD_BRIDGE},
                                              .environment = {{"ORLIX_TEST_MARK", dir_.path()},
                                                              {"FAKE_BRIDGE_GRANDCHILD", "1"},
                                                              {"FAKE_BRIDGE_SCENARIO", "never_end"}},
                                              .inherit_environment = true,
                                              .stdout_mode = platform::Stdio::pipe});
  ASSERT_TRUE(owner) << owner.error().message;
  // The owner, and for its serve process and its run that never ends: the
  // job host, the process itself and its grandchild.
  ASSERT_TRUE(testing::marked_count_reaches(mark, 7, milliseconds(60'000)));
  ASSERT_TRUE(owner->kill());
  ASSERT_TRUE(owner->wait());
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_TRUE(testing::marked_count_reaches(mark, 0, milliseconds(5'000)));
  std::printf("left nothing %lld ms after the kill\n",
              static_cast<long long>(
                  std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - killed).count()));
}

TEST_F(BridgeTest, OffDuringAHungCallWithABurstOfChecksIsAnsweredWithinTwoAndAHalfSeconds) {
  bridge_ = make("connected", {.exchange = std::chrono::hours(1), .call = std::chrono::hours(1)});
  host_->plan.environment["FAKE_BRIDGE_GATE"] = dir_ / "never";  // it answers no call, nor reads on
  bridge_->toggle_bridge();
  host_->threads.join_all();
  ASSERT_EQ(bridge_->bridge_snapshot(), kConnected);
  std::thread call([&] {
    EXPECT_EQ(bridge_->call_bridge_tool("x", std::nullopt), call_failed_json(kBridgeSilentText));
  });
  ASSERT_TRUE(wait_for_received(R"("name":"x")"));
  // Tray hovers and Settings re-shows: one check and one census start, the
  // rest join them.
  for (int i = 0; i < 20; ++i) {
    bridge_->spawn_bridge_check();
    bridge_->spawn_census();
  }
  const auto before = std::chrono::steady_clock::now();
  bridge_->toggle_bridge();
  const auto took = std::chrono::steady_clock::now() - before;
  call.join();
  // The stop's own grace for a sidecar that does not end at the end of its
  // input is 2 s; nothing else may be waited for.
  EXPECT_LT(took, milliseconds(2'500));
  EXPECT_EQ(bridge_->bridge_snapshot(), BridgeState::off());
  host_->threads.join_all();
  EXPECT_EQ(host_->threads.started(), 3);  // the start's check, one check, one census
}

TEST_F(BridgeTest, TheStateLeavesConnectedWhenTheSidecarDies) {
  bridge_ = make("connected");
  bridge_->toggle_bridge();
  host_->threads.join_all();
  ASSERT_EQ(bridge_->bridge_snapshot(), kConnected);
  host_->take_events();
  // Nothing asks for a check: the sidecar's end does.
  ASSERT_EQ(::kill(sidecar_pid(), SIGKILL), 0);
  const BridgeState stopped = BridgeState::failed(std::string(supervisor::kStoppedWithoutSaying));
  EXPECT_TRUE(host_->wait_for_event(state_event(stopped)));
  host_->threads.join_all();
  EXPECT_EQ(bridge_->bridge_snapshot(), stopped);
}

TEST_F(BridgeTest, ASidecarThatNeverAnswersIsReportedAsNotAnswering) {
  bridge_ = make("hang", {.exchange = milliseconds(300)});
  bridge_->toggle_bridge();
  host_->threads.join_all();
  const BridgeState silent = BridgeState::failed("the bridge is running but did not answer");
  EXPECT_EQ(host_->take_events(), (std::vector<std::string>{state_event(BridgeState::starting()), "tray",
                                                            state_event(silent), "tray"}));
  EXPECT_EQ(bridge_->bridge_settings_state().detail, "the bridge is running but did not answer");
}

}  // namespace
}  // namespace orlix::bridge_tool
