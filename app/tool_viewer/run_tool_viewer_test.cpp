#include "app/tool_viewer/run_tool_viewer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "app/tool_viewer/harden_tool_view.hpp"
#include "app/tool_viewer/testing/scripted_tool_dialogs.hpp"
#include "app/tool_viewer/tool_window.hpp"
#include "app/tool_viewer/viewer_context.hpp"
#include "core/tool/check_queue.hpp"
#include "core/tool/inventory.hpp"
#include "core/tool/lease_table.hpp"
#include "core/tool/testing/fake_process_system.hpp"
#include "core/tool/testing/tool_fixtures.hpp"
#include "core/tool/tool_error.hpp"
#include "core/tool/tool_slots.hpp"
#include "core/tool/topology.hpp"
#include "core/tool/viewer_start.hpp"
#include "core/tool/viewer_texts.hpp"
#include "framework/headless/headless_backend.hpp"
#include "framework/headless/headless_driver.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::app {
namespace {

using ::testing::HasSubstr;
using tool::ToolExit;

constexpr int kPid = 4242;
constexpr std::uint32_t kUid = 1000;
constexpr std::string_view kLaunchedId = "0123456789abcdef0123456789abcdef";

// A job that ends nothing: the test's viewer must not end the test.
class FakeJob final : public platform::Job {
 public:
  explicit FakeJob(std::shared_ptr<std::atomic<int>> closed) : closed_(std::move(closed)) {}
  ~FakeJob() override { closed_->fetch_add(1); }
  platform::OsResult<std::vector<platform::ProcessIdentity>> members() override { return {}; }
  platform::OsResult<platform::MemberState> member_state(const platform::ProcessHandle&) override {
    return platform::MemberState::member;
  }
  platform::OsResult<void> terminate(int) override { return {}; }

 private:
  std::shared_ptr<std::atomic<int>> closed_;
};

// Hands each end the viewer asks for to the test and ends the
// application's loop, as the job would end the process.
class EndingTerminator final : public tool::ToolTerminator {
 public:
  explicit EndingTerminator(std::function<void(ToolExit)> ended) : ended_(std::move(ended)) {}
  void end_job(ToolExit code) override { ended_(code); }

 private:
  std::function<void(ToolExit)> ended_;
};

class ViewerRun : public ::testing::Test {
 protected:
  ViewerRun() {
    ::mkdir((folder_ / "slots").c_str(), 0700);
    ::mkdir((folder_ / "profiles").c_str(), 0700);
  }

  ViewerParts parts(std::map<std::string, std::string> env = {}) {
    ViewerParts p;
    p.files = &platform::system_files();
    p.env = [env](std::string_view name) -> std::optional<std::string> {
      const auto found = env.find(std::string(name));
      if (found == env.end()) return std::nullopt;
      return found->second;
    };
    p.set_environment = [this](std::string_view name, std::string_view value) -> base::Result<void> {
      environment_[std::string(name)] = {.value = std::string(value),
                                         .after_backend = backend_setup_.has_value()};
      return {};
    };
    p.uid = kUid;
    p.pid = kPid;
    p.slot_folder = [this]() -> base::Result<std::string> { return folder_ / "slots"; };
    p.topology_facts = [this] { return topology_facts_; };
    p.make_job = [this]() -> base::Result<std::unique_ptr<platform::Job>> {
      ++jobs_made_;
      return std::unique_ptr<platform::Job>(std::make_unique<FakeJob>(jobs_closed_));
    };
    // The engine's network process (the browser) and one web process.
    p.make_system = [this](platform::Job&) -> std::unique_ptr<tool::ToolProcessSystem> {
      auto system = std::make_unique<tool::testing::FakeProcessSystem>();
      system_ = system.get();
      system->add(200, "WebKitNetworkProcess");
      system->add(300, "WebKitWebProcess");
      return system;
    };
    p.make_terminator = [this](platform::Job&) -> std::unique_ptr<tool::ToolTerminator> {
      return std::make_unique<EndingTerminator>([this](ToolExit code) {
        {
          std::lock_guard lock(mutex_);
          ends_.push_back(code);
        }
        if (auto backend = backend_.lock()) backend->quit(static_cast<int>(code));
      });
    };
    p.clock = &clock_;
    p.tool_dialogs = tool_dialogs_;
    p.input_fd = input_[0];
    p.profiles = {
        .create = [this](std::string_view id) -> base::Result<std::string> {
          const std::string path = folder_ / ("profiles/orlix-tool-" + std::string(id));
          if (::mkdir(path.c_str(), 0700) != 0) return base::fail("cannot make the profile folder");
          return path;
        },
        .verify = [this](std::string_view id) -> base::Result<std::string> {
          return folder_ / ("profiles/orlix-tool-" + std::string(id));
        },
        .remove =
            [this](const std::string& path) {
              removed_.push_back(path);
              std::filesystem::remove_all(path);
            },
    };
    p.start_responder = [this]() -> base::Result<tool::DenyAllListener> { return responder_; };
    p.make_backend = [this](const ToolBackendSetup& backend_setup) -> base::Result<std::shared_ptr<fw::Backend>> {
      backend_setup_ = backend_setup;
      ui_mask_at_backend_ = system_->current_thread_affinity().value_or(0);
      auto backend = std::make_shared<fw::HeadlessBackend>(fw::HeadlessOptions{
          .page_script = [](std::string_view, std::string_view script) -> base::Result<std::string> {
            return std::string(script);
          },
          .engine_version = engine_});
      backend_ = backend;
      made_backend_.set_value(backend);
      return std::shared_ptr<fw::Backend>(backend);
    };
    p.supervision = {
        .start_job_watcher = [this](tool::JobWatcherContext) { return supervised("job watcher"); },
        .spawn_watchdog = [this](tool::WatchdogContext) { return supervised("watchdog"); },
        .spawn_heartbeat = [this](tool::HeartbeatHooks hooks, std::shared_ptr<const tool::HeartbeatRecord> record)
            -> std::optional<tool::ToolSender<tool::StartSignal>> {
          supervised("heartbeat");
          heartbeat_ = std::move(record);
          probe_target_ = hooks.target;
          auto [sender, receiver] = tool::make_tool_channel<tool::StartSignal>();
          heartbeat_start_.emplace(std::move(receiver));
          return std::move(sender);
        },
        // At once, on the thread that posts: the steps stay in one order.
        .post_check =
            [](std::move_only_function<void()> check) {
              check();
              return true;
            },
    };
    p.process_kinds = webkit_process_kinds();
    p.watch_process_end = [this](const platform::ProcessIdentity& process,
                                 std::function<void()>) -> base::Result<std::shared_ptr<void>> {
      supervised("browser end watch " + std::to_string(process.pid));
      return std::make_shared<int>(0);
    };
    return p;
  }

  std::vector<ToolExit> ends() {
    std::lock_guard lock(mutex_);
    return ends_;
  }

  bool supervised(std::string what) {
    std::lock_guard lock(mutex_);
    supervision_.push_back(std::move(what));
    return true;
  }

  void send_input(std::string_view bytes) {
    ASSERT_EQ(::write(input_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(input_[1]);
    input_[1] = -1;
  }

  // Starts the viewer on a thread of its own and waits until its window is
  // set up (or the viewer has returned without one); unless told not to,
  // the engine then asks for the page.
  void start(ViewerParts p, std::vector<tool::Compatibility> rows, bool ask = true) {
    parts_ = std::move(p);
    runner_ = std::thread([this, rows = std::move(rows)]() mutable {
      auto result = run_isolated_tool_viewer(fw::AppContext{}, std::move(rows), parts_);
      finished_.set_value(std::move(result));
    });
    auto made = made_backend_.get_future();
    auto done = finished_.get_future().share();
    finished_view_ = done;
    while (made.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    }
    if (made.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
      backend_strong_ = made.get();
      backend_strong_->wait_until_started();
      fw::HeadlessDriver(backend_strong_).flush();
      if (ask) ask_for_page();
    }
  }

  // The engine's request for the page, as the backend hands its answer to
  // the hold: the rest of the window's set-up runs on it, and the answer
  // is noted when the hold lets it out.
  void ask_for_page() {
    ASSERT_TRUE(backend_setup_ && backend_setup_->page_hold);
    backend_setup_->page_hold->deliver([this] { supervised("page answered"); });
    fw::HeadlessDriver(backend_strong_).flush();
  }

  base::Result<void> result() {
    if (runner_.joinable()) runner_.join();
    return finished_view_.get();
  }

  ~ViewerRun() override {
    if (input_[0] >= 0) ::close(input_[0]);
    if (input_[1] >= 0) ::close(input_[1]);
    if (runner_.joinable()) {
      if (backend_strong_) backend_strong_->quit(0);
      runner_.join();
    }
  }

  std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  orlix::testing::TempFolder folder_;
  int input_[2] = {-1, -1};
  tool::FakeAwakeClock clock_;
  base::Result<tool::TopologyFacts> topology_facts_ = tool::TopologyFacts{.main_thread_mask = 0b1111,
                                                                          .main_thread_nice = 0,
                                                                          .online = {0, 1, 2, 3},
                                                                          .isolated = {}};
  std::optional<fw::EngineVersion> engine_ = fw::EngineVersion{2, 50};
  tool::DenyAllListener responder_{.stop = std::make_shared<std::atomic<bool>>(false), .port = 40123};
  int jobs_made_ = 0;
  std::shared_ptr<std::atomic<int>> jobs_closed_ = std::make_shared<std::atomic<int>>(0);
  std::vector<std::string> removed_;
  struct SetVariable {
    std::string value;
    bool after_backend = false;
  };
  // Written by the viewer's thread before the backend exists, read after.
  std::map<std::string, SetVariable> environment_;
  std::optional<ToolBackendSetup> backend_setup_;
  tool::testing::FakeProcessSystem* system_ = nullptr;  // the job's, while it lives
  tool::CpuMask ui_mask_at_backend_ = 0;
  std::shared_ptr<app::testing::ScriptedToolDialogs> tool_dialogs_ =
      std::make_shared<app::testing::ScriptedToolDialogs>();
  std::weak_ptr<fw::HeadlessBackend> backend_;
  std::shared_ptr<fw::HeadlessBackend> backend_strong_;
  std::promise<std::shared_ptr<fw::HeadlessBackend>> made_backend_;
  std::promise<base::Result<void>> finished_;
  std::shared_future<base::Result<void>> finished_view_;
  std::mutex mutex_;
  std::vector<std::string> supervision_;
  std::vector<ToolExit> ends_;
  std::shared_ptr<const tool::HeartbeatRecord> heartbeat_;
  std::shared_ptr<tool::ToolProbeTarget> probe_target_;
  std::optional<tool::ToolReceiver<tool::StartSignal>> heartbeat_start_;
  ViewerParts parts_;
  std::thread runner_;

  void SetUp() override { ASSERT_EQ(::pipe(input_), 0); }

  // Posts one task after another to the UI loop until `done` holds (or the
  // bound passes) and answers the longest any of them waited. Whether a
  // task may be left out is decided when it is posted: one posted once
  // `done` held finds no loop left to run it, but one posted while the run
  // still went on counts, run or not. A loop that ends while such a task
  // waits drops it unrun (its promise breaks), so its wait lasted until the
  // loop was free to end; a loop that neither runs nor drops it within
  // kOneTask counts that long.
  std::chrono::milliseconds longest_ui_answer(const std::function<bool()>& done) {
    constexpr auto kBound = std::chrono::seconds(10);
    constexpr auto kOneTask = std::chrono::seconds(2);
    std::chrono::milliseconds longest{0};
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (!done() && std::chrono::steady_clock::now() < until) {
      // Only the task holds the promise: dropped unrun, it breaks.
      auto ran = std::make_shared<std::promise<void>>();
      std::future<void> answer = ran->get_future();
      const auto posted = std::chrono::steady_clock::now();
      // Refused: the loop had quit before the post, so the run had ended.
      if (!backend_strong_->post([ran = std::move(ran)] { ran->set_value(); })) break;
      const bool settled = answer.wait_for(kOneTask) == std::future_status::ready;
      longest = std::max(longest,
                         std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               posted));
      if (!settled) break;
    }
    EXPECT_TRUE(done()) << "not done within the bound";
    return longest;
  }

  // A stubborn thread of the viewer sits outside the viewer's CPUs from the
  // engine's request on, for `held_looks` looks (every look after a real
  // gap, as the viewer's own); the checks run on a real check thread.
  // Answers how many looks saw it.
  std::shared_ptr<std::atomic<int>> hold_a_thread_off_its_mask(int held_looks) {
    constexpr int kStubborn = 555;
    auto looks = std::make_shared<std::atomic<int>>(1);
    auto threads = *system_->own_threads();
    threads.push_back({kStubborn, 0b110000, 0});
    system_->set_threads(threads);
    system_->make_stubborn(kStubborn);
    system_->on_pause([this, looks, held_looks] {
      std::this_thread::sleep_for(std::chrono::milliseconds(tool::kBreachLookGapMs));
      if (looks->fetch_add(1) + 1 <= held_looks) return;
      auto now = *system_->own_threads();
      for (auto& t : now) {
        if (t.tid == kStubborn) t.mask = 0b0010;
      }
      system_->set_threads(now);
    });
    return looks;
  }

  // The engine's request, handed to the hold without waiting for the UI
  // loop to go idle: the loop's answers are measured while it works.
  void ask_for_page_without_waiting() {
    ASSERT_TRUE(backend_setup_ && backend_setup_->page_hold);
    backend_setup_->page_hold->deliver([this] { supervised("page answered"); });
  }

  bool page_answered() {
    std::lock_guard lock(mutex_);
    return std::find(supervision_.begin(), supervision_.end(), "page answered") != supervision_.end();
  }

  ViewerParts parts_with_check_thread() {
    ViewerParts p = parts();
    p.supervision.post_check =
        [checks = std::make_shared<tool::ToolCheckQueue>()](std::move_only_function<void()> check) {
          return checks->post(std::move(check));
        };
    return p;
  }
};

// A library may hold a thread of the viewer off its mask for a moment (GL
// pins one to each CPU in turn). The hardening looks again, a gap apart, on
// a thread of its own: the UI loop answers every task posted meanwhile
// within half a gap (a loop that waited for a single look would take a
// whole one), and a breach gone by the fourth look lets the page out.
TEST_F(ViewerRun, APassingBreachIsLookedAtAgainOffTheUiThreadAndThePageGoesOut) {
  const auto page = tool::testing::make_tool_page();
  send_input(tool::testing::make_container(page));
  start(parts_with_check_thread(), tool::testing::compatible_rows(page), /*ask=*/false);
  ASSERT_TRUE(backend_strong_);
  auto looks = hold_a_thread_off_its_mask(3);
  ask_for_page_without_waiting();
  const auto longest = longest_ui_answer([this] { return page_answered(); });
  EXPECT_LT(longest, std::chrono::milliseconds(tool::kBreachLookGapMs / 2));
  EXPECT_EQ(looks->load(), 4);
  EXPECT_TRUE(ends().empty());
  ASSERT_TRUE(heartbeat_start_);
}

// The same breach still there at the fifth look counts: the viewer ends with
// 126 and the page is never answered; the loop answered throughout.
TEST_F(ViewerRun, ABreachThatHoldsOverFiveLooksEndsTheViewerWith126) {
  const auto page = tool::testing::make_tool_page();
  send_input(tool::testing::make_container(page));
  start(parts_with_check_thread(), tool::testing::compatible_rows(page), /*ask=*/false);
  ASSERT_TRUE(backend_strong_);
  auto looks = hold_a_thread_off_its_mask(tool::kBreachLooks);
  ask_for_page_without_waiting();
  const auto longest = longest_ui_answer([this] { return !ends().empty(); });
  EXPECT_LT(longest, std::chrono::milliseconds(tool::kBreachLookGapMs / 2));
  EXPECT_EQ(looks->load(), tool::kBreachLooks);
  EXPECT_EQ(ends(), std::vector<ToolExit>{ToolExit::isolation_lost});
  auto ran = result();
  ASSERT_FALSE(ran);
  EXPECT_FALSE(page_answered());
  EXPECT_FALSE(heartbeat_start_);
}

TEST_F(ViewerRun, AnAcceptedToolOpensInTheLockedWindowAndItsCloseEndsTheJobWithZero) {
  const auto page = tool::testing::make_tool_page();
  auto manifest = tool::testing::make_manifest_json(page);
  manifest["title"] = "Beam <i>check</i>";
  send_input(tool::testing::make_container(manifest.dump(), page.html));
  start(parts(), tool::testing::compatible_rows(page), /*ask=*/false);
  ASSERT_TRUE(backend_strong_);
  fw::HeadlessDriver driver(backend_strong_);

  // The window goes to the page at once; nothing else happens until the
  // engine asks for it.
  auto window = driver.window("isolated-tool");
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->menu);
  EXPECT_EQ(supervision_, (std::vector<std::string>{"job watcher", "watchdog"}));
  // The engine starts its processes from the UI thread, and a process takes
  // its starter's mask: until hardening the UI thread keeps off the control
  // CPU (CPU 0), then it takes it.
  EXPECT_EQ(ui_mask_at_backend_, tool::CpuMask{0b1110});
  ask_for_page();
  EXPECT_EQ(system_->current_thread_affinity().value_or(0), tool::CpuMask{0b0001});
  window = driver.window("isolated-tool");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->webview_label, "isolated-tool");
  EXPECT_EQ(window->title, "Beam <i>check</i> \xE2\x80\x94 Orlix tool");
  EXPECT_EQ(window->inner_size, (fw::PhysicalSize{1100, 800}));
  ASSERT_TRUE(backend_setup_);
  const std::string origin = "orlix-tool-" + backend_setup_->scheme.substr(11) + "://localhost";
  EXPECT_EQ(backend_setup_->origin, origin);
  EXPECT_EQ(backend_setup_->proxy, "http://127.0.0.1:40123");
  EXPECT_EQ(window->navigations, (std::vector<std::string>{origin + "/tool.html"}));

  // The menu, with the keys that choose its items.
  ASSERT_TRUE(window->menu);
  ASSERT_EQ(window->menu->items.size(), 2u);
  EXPECT_EQ(window->menu->items[0].id, "tool-print");
  EXPECT_EQ(window->menu->items[0].label, "Print\xE2\x80\xA6");
  EXPECT_EQ(window->menu->items[0].accelerator, "Ctrl+P");
  EXPECT_EQ(window->menu->items[1].id, "tool-stop");
  EXPECT_EQ(window->menu->items[1].label, "Stop and close tool");
  EXPECT_EQ(window->menu->items[1].accelerator, "Esc");

  // The profile folder: this viewer's pid and an empty downloads folder.
  const std::string profile = backend_setup_->profile_folder;
  EXPECT_EQ(profile, folder_ / ("profiles/" + backend_setup_->scheme));
  EXPECT_EQ(read_file(profile + "/owner.pid"), "4242");
  EXPECT_TRUE(std::filesystem::is_directory(profile + "/downloads"));

  // Every folder the libraries write into is one of the profile's, named
  // before the backend started them.
  for (const std::string name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "TMPDIR",
                                 "MESA_SHADER_CACHE_DIR", "GST_REGISTRY"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(environment_.contains(name));
    EXPECT_TRUE(environment_[name].value.starts_with(profile + "/")) << environment_[name].value;
    EXPECT_FALSE(environment_[name].after_backend);
  }
  EXPECT_EQ(environment_["GSETTINGS_BACKEND"].value, "memory");
  for (const std::string_view name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"})
    EXPECT_TRUE(std::filesystem::is_directory(environment_[std::string(name)].value)) << name;

  // The scheme serves the tool's own page, and only to the viewer's view.
  const auto served = backend_setup_->serve("isolated-tool", "GET", origin + "/tool.html");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, page.html);
  EXPECT_EQ(backend_setup_->serve("main", "GET", origin + "/tool.html").status, 403);

  // Downloads go to the broker: its Save dialog belongs to the viewer
  // window, and an accepted output runs into the profile's downloads folder.
  ASSERT_TRUE(backend_setup_->downloads);
  struct HeldDownload final : fw::PendingDownload {
    bool start_into(const std::string& path, fw::DownloadWatch) override {
      started_into = path;
      return true;
    }
    void cancel() override {}
    std::string started_into;
  };
  auto held = std::make_shared<HeldDownload>();
  tool_dialogs_->script_answer(folder_ / "beam.pdf");
  std::promise<void> offered;
  ASSERT_TRUE(backend_strong_->post([&] {
    backend_setup_->downloads->on_tool_download_starting({.url = "blob:" + origin + "/5b1f",
                                                          .suggested_name = "beam.pdf",
                                                          .mime_type = "application/pdf",
                                                          .announced_size = 10},
                                                         held);
    offered.set_value();
  }));
  offered.get_future().wait();
  EXPECT_EQ(tool_dialogs_->owned_asks(), 1);
  EXPECT_TRUE(held->started_into.starts_with(profile + "/downloads/")) << held->started_into;

  // Supervision started in order; the page was answered only once the web
  // view was hardened (the browser's end is watched from its last step on)
  // and the heartbeat had started, and the heartbeat was told to start.
  EXPECT_EQ(supervision_, (std::vector<std::string>{"job watcher", "watchdog", "browser end watch 200",
                                                    "heartbeat", "page answered"}));
  ASSERT_TRUE(heartbeat_start_);
  EXPECT_TRUE(heartbeat_start_->receive_within(clock_, 0).has_value());

  // Once the page is shown, nothing else may be: a reload, a link, blank.
  for (const std::string& url :
       {origin + "/tool.html", std::string("https://example.com/"), std::string("about:blank")})
    EXPECT_TRUE(driver.page_navigate("isolated-tool", url)) << url;
  window = driver.window("isolated-tool");
  EXPECT_EQ(window->navigations.size(), 1u);
  EXPECT_EQ(window->refused_navigations.size(), 3u);

  // The heartbeat's probe runs through the window and answers "0".
  std::promise<std::pair<int, std::string>> probed;
  ASSERT_TRUE(backend_strong_->post([&] {
    EXPECT_TRUE(probe_target_->run_probe_script("0", [&](int code, std::string json) {
      probed.set_value({code, std::move(json)});
    }));
  }));
  EXPECT_EQ(probed.get_future().get(), (std::pair<int, std::string>{0, "0"}));

  EXPECT_TRUE(driver.request_close("isolated-tool"));
  auto ran = result();
  EXPECT_TRUE(ran) << ran.error().message;
  ASSERT_FALSE(ends().empty());
  EXPECT_EQ(ends().front(), ToolExit::stopped);
  EXPECT_EQ(*jobs_closed_, 1);
  EXPECT_TRUE(removed_.empty());
}

TEST_F(ViewerRun, PrintSetsThePrintWindowAndPrintsNativelyAndStopEndsTheJobWithZero) {
  const auto page = tool::testing::make_tool_page();
  send_input(tool::testing::make_container(page));
  start(parts(), tool::testing::compatible_rows(page));
  ASSERT_TRUE(backend_strong_);
  fw::HeadlessDriver driver(backend_strong_);

  ASSERT_TRUE(driver.click_menu("isolated-tool", "tool-print"));
  driver.flush();
  EXPECT_EQ(driver.window("isolated-tool")->prints, 1);
  ASSERT_TRUE(heartbeat_);
  EXPECT_EQ(heartbeat_->print->load(), clock_.now() + tool::kPrintWindowMs);
  EXPECT_TRUE(ends().empty());

  ASSERT_TRUE(driver.click_menu("isolated-tool", "tool-stop"));
  EXPECT_TRUE(result());
  ASSERT_FALSE(ends().empty());
  EXPECT_EQ(ends().front(), ToolExit::stopped);
}

TEST_F(ViewerRun, ARefusedToolShowsTheErrorPageAndIsNoFailureOfTheViewer) {
  const auto page = tool::testing::make_tool_page();
  std::string bytes = tool::testing::make_container(page);
  bytes.replace(0, 8, "NOTATOOL");
  send_input(bytes);
  start(parts(), tool::testing::compatible_rows(page));
  ASSERT_TRUE(backend_strong_);
  fw::HeadlessDriver driver(backend_strong_);
  EXPECT_EQ(driver.window("isolated-tool")->title, "Orlix tool could not open");
  const auto served = backend_setup_->serve("isolated-tool", "GET", backend_setup_->origin + "/tool.html");
  EXPECT_EQ(served.body, tool::render_tool_error_page("This is not a Orlix tool file."));
}

// The check of a tool file has a 30-second budget of its own; a check that
// runs out must show its error page, not end the viewer as unresponsive.
// Every clock reading here takes a second, so the budget runs out halfway
// through a page of forty pieces, well after the start's first 30 seconds.
TEST_F(ViewerRun, ACheckThatRunsOutOfTimeShowsTheErrorPage) {
  const auto page = tool::testing::make_tool_page({.body = std::string(40 * tool::kPagePieceBytes, 'x')});
  int readings = 0;
  clock_.on_read([&] {
    if (readings++ < 60) clock_.advance(1'000);
  });
  // More than a pipe holds: written while the viewer reads.
  std::thread writer([this, bytes = tool::testing::make_container(page)] { send_input(bytes); });
  start(parts(), tool::testing::compatible_rows(page));
  writer.join();
  ASSERT_TRUE(backend_strong_) << result().error().message;
  fw::HeadlessDriver driver(backend_strong_);
  EXPECT_EQ(driver.window("isolated-tool")->title, "Orlix tool could not open");
  const auto served = backend_setup_->serve("isolated-tool", "GET", backend_setup_->origin + "/tool.html");
  EXPECT_EQ(served.body, tool::render_tool_error_page(tool::tool_error_text(tool::ToolError::Payload)));
  EXPECT_GT(readings, 30);
}

TEST_F(ViewerRun, FailuresBeforeTheJobAreReturnedForTheUserAndMakeNoJob) {
  // Four viewers of this user hold the four slots.
  send_input("");
  std::vector<tool::ToolSlotGuard> held;
  for (int i = 0; i < tool::kToolSlots; ++i) {
    auto slot = tool::claim_tool_slot(folder_ / "slots", tool::tool_user_sid(kUid));
    ASSERT_TRUE(slot);
    held.push_back(std::move(*slot));
  }
  ViewerParts busy = parts();
  auto four = run_isolated_tool_viewer(fw::AppContext{}, {}, busy);
  ASSERT_FALSE(four);
  EXPECT_EQ(four.error().message, tool::kFourToolsOpen);
  held.clear();

  topology_facts_ =
      tool::TopologyFacts{.main_thread_mask = 0b1, .main_thread_nice = 0, .online = {0}, .isolated = {}};
  ViewerParts one_cpu = parts();
  auto topology = run_isolated_tool_viewer(fw::AppContext{}, {}, one_cpu);
  ASSERT_FALSE(topology);
  EXPECT_EQ(topology.error().message, tool::kTopologyRefused);
  EXPECT_EQ(jobs_made_, 0);

  // The slot of a viewer that failed is free again.
  auto again = tool::claim_tool_slot(folder_ / "slots", tool::tool_user_sid(kUid));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->slot(), 0);
}

TEST_F(ViewerRun, FailuresInsideTheJobUndoWhatExistsAndCloseTheJob) {
  const auto page = tool::testing::make_tool_page();
  send_input(tool::testing::make_container(page));
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::function<void()> prepare;
    std::string error;
    bool profile_removed;
    bool responder_stopped;
  };
  const std::string launched_profile = folder_ / ("profiles/orlix-tool-" + std::string(kLaunchedId));
  const Case cases[] = {
      {"uppercase instance id",
       {{"ORLIX_TOOL_INSTANCE", "0123456789ABCDEF0123456789ABCDEF"}},
       [] {},
       std::string(tool::kInstanceInvalid),
       false,
       false},
      {"owner.pid already there",
       {{"ORLIX_TOOL_INSTANCE", std::string(kLaunchedId)}},
       [&] {
         ::mkdir(launched_profile.c_str(), 0700);
         std::ofstream(launched_profile + "/owner.pid") << "1";
       },
       "",
       true,
       false},
      {"temporary folder already there",
       {{"ORLIX_TOOL_INSTANCE", std::string(kLaunchedId)}},
       [&] {
         ::mkdir(launched_profile.c_str(), 0700);
         ::mkdir((launched_profile + "/tmp").c_str(), 0700);
       },
       "",
       true,
       false},
      {"downloads folder already there",
       {{"ORLIX_TOOL_INSTANCE", std::string(kLaunchedId)}},
       [&] {
         ::mkdir(launched_profile.c_str(), 0700);
         ::mkdir((launched_profile + "/downloads").c_str(), 0700);
       },
       "",
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(launched_profile);
    removed_.clear();
    c.prepare();
    // Each run reads the same tool file from a fresh pipe.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string bytes = tool::testing::make_container(page);
    ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    ViewerParts p = parts(c.env);
    p.input_fd = ends[0];
    const int closed_before = *jobs_closed_;
    made_backend_ = {};
    backend_setup_.reset();
    // Once a window exists, the engine asks for the page.
    std::thread engine([this, made = made_backend_.get_future()]() mutable {
      const std::shared_ptr<fw::HeadlessBackend> backend = made.get();
      if (!backend) return;
      backend->wait_until_started();
      fw::HeadlessDriver(backend).flush();
      backend_setup_->page_hold->deliver([] {});
    });
    auto ran = run_isolated_tool_viewer(fw::AppContext{}, tool::testing::compatible_rows(page), p);
    if (!backend_setup_) made_backend_.set_value(nullptr);
    engine.join();
    ::close(ends[0]);
    ASSERT_FALSE(ran);
    if (!c.error.empty()) {
      EXPECT_EQ(ran.error().message, c.error);
    }
    EXPECT_EQ(*jobs_closed_, closed_before + 1);
    EXPECT_EQ(responder_.stop->load(), c.responder_stopped);
    if (c.profile_removed) {
      EXPECT_EQ(removed_, std::vector<std::string>{launched_profile});
      EXPECT_FALSE(std::filesystem::exists(launched_profile));
    } else {
      EXPECT_TRUE(removed_.empty());
    }
    responder_.stop->store(false);
  }
}

TEST_F(ViewerRun, AHardeningFailureFailsTheStartAndThePageIsNeverAnswered) {
  const auto page = tool::testing::make_tool_page();
  send_input(tool::testing::make_container(page));
  engine_ = fw::EngineVersion{2, 40};
  start(parts(), tool::testing::compatible_rows(page));
  ASSERT_TRUE(backend_strong_);
  auto ran = result();
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, kEngineTooOld);
  EXPECT_EQ(*jobs_closed_, 1);
  EXPECT_TRUE(responder_.stop->load());
  ASSERT_EQ(removed_.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(removed_[0]));
  // Neither the heartbeat nor the page's answer.
  EXPECT_EQ(supervision_, (std::vector<std::string>{"job watcher", "watchdog"}));
  EXPECT_FALSE(heartbeat_start_);
}

TEST(ViewerContext, TheViewerKeepsNoPermissionWindowCapabilityGlobalObjectOrPage) {
  fw::AppContext context;
  context.config.app.windows.push_back({{"label", "main"}});
  context.config.app.security.capabilities.push_back(std::string("main"));
  context.config.app.with_global_script_object = true;
  auto pages = fw::EmbeddedPages::create(
      {fw::EmbeddedPage{.path = "blank.html", .bytes = fw::ByteData::owned({'<', 'p', '>'}), .mime_type = {}}});
  ASSERT_TRUE(pages);
  context.pages = *pages;
  context.plugin_global_scripts = std::vector<std::string>{"window.x = 1;"};
  context.config.identifier = "org.orlix.desktop";

  strip_viewer_context(context);
  EXPECT_TRUE(context.config.app.windows.empty());
  EXPECT_TRUE(context.config.app.security.capabilities.empty());
  EXPECT_FALSE(context.config.app.with_global_script_object);
  EXPECT_EQ(context.pages.size(), 0u);
  EXPECT_FALSE(context.plugin_global_scripts.has_value());
  EXPECT_TRUE(context.authority == fw::acl::CommandAuthority::refuse_all());
  EXPECT_EQ(context.config.identifier, "org.orlix.desktop");
}

TEST(ToolCommands, EveryNativeCommandIsRejectedAndConsumed) {
  std::optional<fw::IpcReply> reply;
  fw::Invoke call{.app = fw::AppHandle(nullptr),
                  .window = nullptr,
                  .caller = {},
                  .command = "desktop_open_file",
                  .args = fw::Args("desktop_open_file", ""),
                  .responder = fw::Responder([&](fw::IpcReply r) { reply = std::move(r); }),
                  .authorization = {}};
  EXPECT_TRUE(refuse_tool_commands(call));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->json, "\"The tool viewer has no native commands.\"");
}

}  // namespace
}  // namespace orlix::app
