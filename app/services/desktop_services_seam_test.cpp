// The real Services seam in the assembled application on the headless
// backend: the page in `main` drives desktop_services and desktop_ollama
// through the real dispatcher, with real Node.js workers of a test bundle
// in real jobs, the device grant in memory and a fake model server.
#include "app/services/desktop_services_seam.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/commands/command_dispatch.hpp"
#include "app/shell/quit.hpp"
#include "app/testing/shell_harness.hpp"
#include "app/windows/tray.hpp"
#include "core/services/control_frame.hpp"
#include "core/services/testing_grant_store.hpp"
#include "core/services/testing_worker.hpp"
#include "platform/process.hpp"
#include "testing/net/loopback_server.hpp"
#include "testing/process_alive.hpp"

namespace orlix::app {
namespace {

using namespace std::chrono_literals;
using orlix::testing::process_alive;
using services::testing::MemoryGrantStore;
using services::testing::WorkerBundle;
using testing::ShellHarness;

constexpr std::string_view kOffJson =
    R"({"state":"off","enabled":false,"reason":null,"manifest":null,"resourceManifest":null,)"
    R"("services":{},"capabilities":[],"deviceId":null,"storedDevice":null})";

std::string start_args() {
  const std::string credential = std::string(services::device_token_prefix()) + std::string(43, 'A');
  return R"({"request":{"op":"start","deviceId":"dev-1","credential":")" + credential +
         R"(","actorId":"actor-1","orgId":"org-1"}})";
}

Json parsed(const fw::IpcReply& reply) { return Json::parse(reply.json); }

// Every "shell://desktop-services-state" the application sends, as a native
// listener hears it.
class StateEvents {
 public:
  fw::EventHandler sink() {
    return [this](const fw::Event& event) {
      std::lock_guard lock(mutex_);
      payloads_.push_back(event.payload_json);
      cv_.notify_all();
    };
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex_);
    return payloads_;
  }
  // The events once there are `count`, or what there is after a failure bound.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 20s, [&] { return payloads_.size() >= count; });
    return payloads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> payloads_;
};

// Posts a task to the UI loop every 20 ms until the loop ends and keeps the
// longest time one took to run. A task the loop does not run within the
// bound counts as the bound: the loop was not serving.
class LoopProbe {
 public:
  static constexpr auto kBound = 2s;

  explicit LoopProbe(fw::AppHandle app) : thread_([this, app = std::move(app)] { run(app); }) {}
  // A test that gave up early stops it while the loop still runs.
  ~LoopProbe() {
    given_up_ = true;
    finish();
  }

  // Once the loop has ended.
  void finish() {
    if (thread_.joinable()) thread_.join();
  }
  std::chrono::milliseconds longest() const { return longest_; }
  int answered() const { return answered_; }

 private:
  struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    bool ran = false;
  };

  void run(const fw::AppHandle& app) {
    while (app.loop_running() && !given_up_) {
      auto answer = std::make_shared<Answer>();
      const auto posted = std::chrono::steady_clock::now();
      if (!app.run_on_ui([answer] {
            std::lock_guard lock(answer->mutex);
            answer->ran = true;
            answer->cv.notify_all();
          })) {
        return;
      }
      std::unique_lock lock(answer->mutex);
      if (!answer->cv.wait_for(lock, kBound, [&] { return answer->ran; })) {
        // Dropped at the loop's end is no fault; held past the bound is.
        if (app.loop_running()) longest_ = std::chrono::duration_cast<std::chrono::milliseconds>(kBound);
        continue;
      }
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - posted);
      longest_ = std::max(longest_, took);
      ++answered_;
      lock.unlock();
      std::this_thread::sleep_for(20ms);
    }
  }

  std::chrono::milliseconds longest_{0};
  int answered_ = 0;
  std::atomic<bool> given_up_{false};
  std::thread thread_;
};

class ServicesSeamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::ignore_sigpipe(); }

  void start(const std::string& scenario = "{}", std::chrono::milliseconds stop_limit = 5s) {
    nlohmann::ordered_json s = nlohmann::ordered_json::parse(scenario);
    s["modelServer"] = server_.origin() + "/api/ask";
    bundle_.emplace(s.dump());
    bundle_->write();
    testing::HarnessOptions options;
    options.services = make_desktop_services({
        .resource_folder = bundle_->resources(),
        .job_host_program = ORLIX_JOB_HOST,
        .grants = grants_,
        .limits = {},
        .stop_limit = stop_limit,
        .reply_limit = 20s,
        .environment =
            [this] {
              if (throw_environment_) throw std::runtime_error("environment failed");
              return std::vector<std::string>{"PATH=/usr/bin", "TEMP=/tmp/t", "HTTPS_PROXY=mine"};
            },
    });
    shell_.emplace(std::move(options));
    shell_->fakes.host->proxy = {.https = "http://proxy:3128", .http = std::nullopt, .no_proxy = std::nullopt};
    ASSERT_TRUE(shell_->start());
    ASSERT_TRUE(shell_->app().listen(services::kStateEvent, events_.sink()));
  }

  fw::IpcReply invoke(std::string_view command, std::string_view args, std::string_view window = "main") {
    auto reply = shell_->page.invoke(window, command, args, {});
    EXPECT_TRUE(reply.has_value()) << (reply ? "" : reply.error().message);
    return reply.value_or(fw::IpcReply{false, "\"no reply\""});
  }

  std::shared_ptr<fw::OneShot<fw::IpcReply>> invoke_async(std::string_view command, std::string_view args) {
    auto reply = shell_->page.invoke_async("main", command, args, {});
    EXPECT_TRUE(reply.has_value());
    return reply ? *reply : nullptr;
  }

  int worker_pid(std::size_t index) { return bundle_->record("start").at(index)["pid"].get<int>(); }

  orlix::testing::LoopbackServer server_;
  std::shared_ptr<MemoryGrantStore> grants_ = std::make_shared<MemoryGrantStore>();
  std::atomic<bool> throw_environment_{false};
  std::optional<WorkerBundle> bundle_;
  StateEvents events_;
  std::optional<ShellHarness> shell_;
};

TEST_F(ServicesSeamTest, AStartFromTheMainPageRunsTheWorkerWithTheShellsOriginProxyAndGrant) {
  start();
  const fw::IpcReply reply = invoke("desktop_services", start_args());
  ASSERT_TRUE(reply.ok) << reply.json;
  const Json status = parsed(reply);
  EXPECT_EQ(status["state"], "ready") << reply.json;
  EXPECT_EQ(status["enabled"], true);
  EXPECT_EQ(status["deviceId"], "dev-1");
  EXPECT_EQ(status["storedDevice"], (Json{{"deviceId", "dev-1"}, {"actorId", "actor-1"}, {"orgId", "org-1"}}));

  const nlohmann::json env = bundle_->record("start").at(0)["env"];
  EXPECT_EQ(env["ORLIX_DESKTOP_ORIGIN"], testing::kTestOrigin);
  EXPECT_EQ(env["HTTPS_PROXY"], "http://proxy:3128") << "the Shell's setting replaces the inherited one";
  EXPECT_EQ(env["https_proxy"], "http://proxy:3128");
  EXPECT_EQ(env["ORLIX_DESKTOP_DEVICE_ID"], "dev-1");
  EXPECT_FALSE(env.contains("PATH"));

  // One event, the answer itself.
  EXPECT_EQ(events_.wait_for(1), std::vector<std::string>{reply.json});
  // The token goes to the worker only.
  EXPECT_EQ(reply.json.find(std::string(services::device_token_prefix())), std::string::npos);
}

// Nothing is carried out and nothing is sent for a request that is not
// read, a caller that is refused, or a lock left poisoned.
TEST_F(ServicesSeamTest, OnlyCarriedOutRequestsAreSentToTheWindows) {
  start();
  EXPECT_FALSE(invoke("desktop_services", R"({"request":{"op":"start","deviceId":"d"}})").ok);
  EXPECT_FALSE(invoke("desktop_services", R"({"request":{"op":"stop","op":"stop"}})").ok);
  auto made = shell_->app().run_on_ui_and_wait([&] {
    fw::WindowOptions options;
    options.label = "other";
    options.url = std::string(testing::kTestOrigin) + "/workspace";
    return shell_->app().create_window(options).has_value();
  });
  ASSERT_TRUE(made && *made);
  EXPECT_FALSE(invoke("desktop_services", R"({"request":{"op":"status"}})", "other").ok);
  EXPECT_TRUE(bundle_->record("start").empty());

  // A stop with nothing running answers the off status exactly and is sent.
  const fw::IpcReply stopped = invoke("desktop_services", R"({"request":{"op":"stop"}})");
  EXPECT_EQ(stopped.json, kOffJson);
  EXPECT_EQ(events_.wait_for(1), std::vector<std::string>{std::string(kOffJson)});
  EXPECT_EQ(grants_->removes, 1);

  // A grant store that throws: that request delivers nothing, and the lock,
  // never held while the keyring is asked, stays sound.
  grants_->throw_on_read = true;
  EXPECT_EQ(parsed(invoke("desktop_services", R"({"request":{"op":"stop"}})")), Json(kServicesDidNotAnswer));
  grants_->throw_on_read = false;
  // A throw under the lock (a status with nothing running starts a worker)
  // leaves it poisoned: every later request is answered busy, unsent.
  throw_environment_ = true;
  EXPECT_EQ(parsed(invoke("desktop_services", R"({"request":{"op":"status"}})")), Json(kServicesDidNotAnswer));
  throw_environment_ = false;
  const Json busy = parsed(invoke("desktop_services", R"({"request":{"op":"status"}})"));
  EXPECT_EQ(busy["state"], "unavailable");
  EXPECT_EQ(busy["reason"], services::kSupervisorBusy);
  shell_->page.flush();
  EXPECT_EQ(events_.all().size(), 1u);
}

TEST_F(ServicesSeamTest, WhileServicesAreEnabledClosingMainHidesItAndQuittingLeavesNoWorker) {
  start();
  ASSERT_EQ(parsed(invoke("desktop_services", start_args()))["state"], "ready");
  const int pid = worker_pid(0);
  ASSERT_TRUE(process_alive(pid));

  ASSERT_TRUE(shell_->page.request_close("main"));
  shell_->page.flush();
  ASSERT_TRUE(shell_->page.window("main"));
  EXPECT_FALSE(shell_->page.window("main")->visible);
  EXPECT_TRUE(shell_->backend->running());
  EXPECT_TRUE(process_alive(pid));

  fw::AppHandle app = shell_->app();
  auto supervisor = app.state<services::DesktopServices>();
  Seams seams = shell_->fakes.seams();
  seams.services = shell_->options.services;
  ASSERT_TRUE(app.run_on_ui_and_wait([&] { quit_app(app, seams); }));
  EXPECT_EQ(shell_->run->wait(), 0);
  EXPECT_FALSE(process_alive(pid));
  // The runtime got its stop frame and drained.
  EXPECT_EQ(bundle_->frames_received().back(), services::stop_frame().dump());

  const services::ServicesStatus after =
      supervisor->handle_services_request({.op = services::ServicesOp::status});
  EXPECT_EQ(after.reason, services::kShuttingDown);
  EXPECT_EQ(events_.all().size(), 1u) << "neither the quit nor a refused request is sent";
}

// A runtime that ignores its stop frame is given the whole stop limit
// (shortened here), and meanwhile the user sees nothing of the program: the
// quit hides every window and the tray in the turn of the loop that asked
// for it, the loop goes on serving, a page call is answered at once (one
// already past the services' shutdown check when the quit began, held in
// its keyring turn, as well as one that comes in meanwhile), and a second
// quit joins the first. The program exits once the limit has passed.
TEST_F(ServicesSeamTest, QuitHidesEverythingAtOnceAndTheLoopStaysLiveWhileAWorkerIgnoresItsStop) {
  constexpr auto kStopLimit = 3s;
  constexpr auto kLive = 250ms;  // how long the loop may take to run a posted task
  server_.on("GET", "/notify/stopping", [](const auto&) { return orlix::testing::Response{.body = "{}"}; });
  start(R"({"ops": {"stop": [{"notify": "stopping"}, {"hang": true}]}, "exitOnEndOfInput": false})", kStopLimit);
  ASSERT_EQ(parsed(invoke("desktop_services", start_args()))["state"], "ready");
  const int pid = worker_pid(0);

  fw::AppHandle app = shell_->app();
  Seams seams = shell_->fakes.seams();
  seams.services = shell_->options.services;
  auto built = app.run_on_ui_and_wait([&] {
    return app.create_window({.label = "settings", .url = "app://pages.invalid/settings.html"}).has_value() &&
           app.create_tray({.id = std::string(kTrayId)}, nullptr, nullptr).has_value();
  });
  ASSERT_TRUE(built && *built);

  grants_->hold_next_read();
  auto held = invoke_async("desktop_services", R"({"request":{"op":"status"}})");
  ASSERT_TRUE(held);
  ASSERT_TRUE(grants_->wait_read_held(20s));

  LoopProbe probe(app);
  const auto quit_at = std::chrono::steady_clock::now();
  auto hidden = app.run_on_ui_and_wait([&] {
    quit_app(app, seams);
    // Still in the turn that asked.
    std::vector<std::string> shown;
    for (const auto& window : app.windows()) {
      if (window->is_visible().value_or(true)) shown.push_back(window->label());
    }
    return shown;
  });
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->empty()) << "still shown: " << ::testing::PrintToString(*hidden);
  EXPECT_EQ(app.windows().size(), 2u);
  ASSERT_TRUE(shell_->page.tray(kTrayId));
  EXPECT_FALSE(shell_->page.tray(kTrayId)->visible);

  ASSERT_TRUE(server_.wait_for([](const auto& r) { return r.path == "/notify/stopping"; }, 60s));
  grants_->let_go_read();
  const auto held_reply = held->wait_for(20s);
  EXPECT_TRUE(process_alive(pid)) << "the held call waited for the worker's stop";
  ASSERT_TRUE(held_reply);
  const Json held_refused = parsed(*held_reply);
  EXPECT_EQ(held_refused.is_object() ? held_refused["reason"] : held_refused, services::kShuttingDown);

  const Json refused = parsed(invoke("desktop_services", R"({"request":{"op":"status"}})"));
  EXPECT_EQ(refused.is_object() ? refused["reason"] : refused, services::kShuttingDown);
  EXPECT_TRUE(shell_->backend->running()) << "the page was answered before the worker's limit passed";
  EXPECT_TRUE(app.run_on_ui_and_wait([&] { quit_app(app, seams); }));

  EXPECT_EQ(shell_->run->wait(), kQuitExitCode);
  const auto took = std::chrono::steady_clock::now() - quit_at;
  probe.finish();
  EXPECT_GE(took, kStopLimit) << "the worker is given its whole limit";
  EXPECT_LT(probe.longest(), kLive);
  EXPECT_GE(probe.answered(), 10);
  EXPECT_FALSE(process_alive(pid));
  const auto frames = bundle_->frames_received();
  EXPECT_EQ(std::count(frames.begin(), frames.end(), services::stop_frame().dump()), 1);
}

TEST_F(ServicesSeamTest, AQuestionGoesThroughAFreshWorkerWithoutProxiesAndItsAnswerBack) {
  server_.on("POST", "/api/ask",
             [](const auto&) { return orlix::testing::Response{.body = R"({"answer":"42"})"}; });
  start(R"({"ops": {"ollama": [{"askModelServer": true}]}})");
  const fw::IpcReply reply = invoke(
      "desktop_ollama",
      R"({"id":"q-1","request":{"history":[{"text":"hi","role":"user"}],"model":"m","action":"ask","text":"why?"}})");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, R"({"answer":"42"})");
  EXPECT_EQ(bundle_->frames_received(),
            std::vector<std::string>{R"({"protocolVersion":1,"id":"q-1","op":"ollama","request":{"action":"ask",)"
                                     R"("model":"m","text":"why?","history":[{"role":"user","text":"hi"}]}})"});
  const nlohmann::json env = bundle_->record("start").at(0)["env"];
  EXPECT_EQ(env["ORLIX_DESKTOP_OLLAMA_ONLY"], "1");
  EXPECT_FALSE(env.contains("HTTPS_PROXY"));
  EXPECT_FALSE(env.contains("https_proxy"));
  EXPECT_FALSE(env.contains("ORLIX_DESKTOP_ORIGIN"));
  EXPECT_FALSE(process_alive(worker_pid(0)));
  EXPECT_TRUE(events_.all().empty());
}

// What the assistant answers in the command's task starts no worker.
TEST_F(ServicesSeamTest, QuestionsAnsweredWithoutAWorker) {
  start();
  const std::string too_large = R"({"id":"q","request":{"action":"ask","model":"m","text":")" +
                                std::string(61'440, 'x') + R"(","history":[]}})";
  struct Case {
    std::string args;
    std::string want;  // the reply's JSON
  };
  const Case cases[] = {
      {R"({"id":"","request":{"action":"models"}})", R"("Invalid Ollama request ID.")"},
      {R"({"id":"q_1","request":{"action":"cancel"}})", R"("Invalid Ollama request ID.")"},
      {R"({"id":"q-1","request":{"action":"cancel"}})", "null"},
      {too_large, Json(services::kConversationTooLarge).dump()},
  };
  for (const Case& c : cases) EXPECT_EQ(invoke("desktop_ollama", c.args).json, c.want) << c.args.substr(0, 60);
  EXPECT_TRUE(bundle_->record("start").empty());
}

// The page's own "cancel" (served while the relay waits) and a "stop" of
// the services (before it takes the services' lock) each end the question
// in flight: its worker is killed and it is answered cancelled.
TEST_F(ServicesSeamTest, ACancelFromThePageOrAStopEndsTheQuestionInFlight) {
  std::mutex mutex;
  std::condition_variable asked_cv;
  int asked = 0;
  server_.on("GET", "/notify/asked", [&](const auto&) {
    std::lock_guard lock(mutex);
    ++asked;
    asked_cv.notify_all();
    return orlix::testing::Response{.body = "{}"};
  });
  auto wait_asked = [&](int count) {
    std::unique_lock lock(mutex);
    return asked_cv.wait_for(lock, 20s, [&] { return asked >= count; });
  };
  start(R"({"ops": {"ollama": [{"notify": "asked"}, {"hang": true}]}})");

  auto first = invoke_async("desktop_ollama", R"({"id":"q-1","request":{"action":"models"}})");
  ASSERT_TRUE(first);
  ASSERT_TRUE(wait_asked(1));
  EXPECT_EQ(invoke("desktop_ollama", R"({"id":"q-2","request":{"action":"models"}})").json,
            Json(services::kOllamaInFlight).dump());
  EXPECT_EQ(invoke("desktop_ollama", R"({"id":"q-2","request":{"action":"cancel"}})").json, "null");
  EXPECT_EQ(invoke("desktop_ollama", R"({"id":"q-1","request":{"action":"cancel"}})").json, "null");
  auto answer = first->wait_for(20s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->json, Json(services::kOllamaCancelled).dump());
  EXPECT_FALSE(process_alive(worker_pid(0)));
  EXPECT_FALSE(shell_->app().state<services::Ollama>()->in_flight());

  auto second = invoke_async("desktop_ollama", R"({"id":"q-3","request":{"action":"models"}})");
  ASSERT_TRUE(second);
  ASSERT_TRUE(wait_asked(2));
  EXPECT_EQ(invoke("desktop_services", R"({"request":{"op":"stop"}})").json, kOffJson);
  answer = second->wait_for(20s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->json, Json(services::kOllamaCancelled).dump());
  EXPECT_FALSE(process_alive(worker_pid(1)));
  EXPECT_FALSE(shell_->app().state<services::Ollama>()->in_flight());
}

}  // namespace
}  // namespace orlix::app
