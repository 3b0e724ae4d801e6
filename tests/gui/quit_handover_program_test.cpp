// A start of the built program while the running one quits. The running one
// is the assembled program in-process, on a private X server. In the first
// test its desktop services were started by its web application with a
// worker that ignores its stop (the stop limit shortened), so the quit waits
// for the whole limit, and its page has the folder picker open (the real
// GTK one) when the quit begins and asks for it again during the quit; in
// the second the quit begins in the instant between the program's channel
// reading the start and its UI thread's turn. The later start is the built
// program with a worksheet, on the same display and in the same per-user
// instance folder.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/context/app_context.hpp"
#include "app/services/desktop_services_seam.hpp"
#include "app/shell/quit.hpp"
#include "core/services/desktop_services.hpp"
#include "core/services/testing_grant_store.hpp"
#include "core/services/testing_worker.hpp"
#include "framework/gtk_plugins/gui_test_support.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "testing/net/loopback_server.hpp"
#include "testing/temp_folder.hpp"
#include "testing/x11/private_x_server.hpp"
#include "tests/gui/program_gui_support.hpp"
#include "tests/gui/program_run.hpp"

namespace orlix::testing_gui {
namespace {

using namespace std::chrono_literals;
using services::testing::MemoryGrantStore;
using services::testing::WorkerBundle;
using testing::LoopbackServer;
using testing::Response;
using testing::SeenRequest;

// Long enough that the later start, spawned once the quit is under way,
// reaches the instance folder before the quit ends, even on a loaded machine.
constexpr auto kStopLimit = 10s;
// The built program's start (WebKit included) on a loaded machine.
constexpr auto kStartLimit = 60s;

// The web application: once the test lets it go, it starts the services with
// its device grant and posts the outcome back. Let go again, it asks for the
// folder picker (still open when the quit begins) and posts what it heard;
// let go once more (the quit under way, its window hidden), it asks again.
std::string workspace_page(const std::string& credential) {
  return R"(<!doctype html><body><script>
const ipc = window.__FW_IPC__;
const settle = (p) => p.then((value) => ({ok: true, value}), (error) => ({ok: false, error}));
(async () => {
  await fetch("/go");
  const started = await settle(ipc.invoke("desktop_services", {request: {
      op: "start", deviceId: "dev-1", credential: ")" +
         credential + R"(", actorId: "actor-1", orgId: "org-1"}}));
  fetch("/report/started", {method: "POST", body: JSON.stringify(started)});
  await fetch("/go-pick-open");
  const open = await settle(ipc.invoke("desktop_workspace", {request: {action: "pick_folder"}}));
  fetch("/report/picked-open", {method: "POST", body: JSON.stringify(open)});
  await fetch("/go-pick");
  const picked = await settle(ipc.invoke("desktop_workspace", {request: {action: "pick_folder"}}));
  fetch("/report/picked", {method: "POST", body: JSON.stringify(picked)});
})();
</script></body>)";
}

// The private X server of this process's tests. GTK opens its display once
// in a process, so every test here shares one server, up before the first
// test and gone after the last.
class SharedXServer final : public ::testing::Environment {
 public:
  static const std::optional<std::string>& display() { return server_->display(); }
  void SetUp() override {
    server_ = std::make_unique<testing::PrivateXServer>();
    // Before GTK opens its display for the first time in this process.
    if (server_->display()) ::setenv("DISPLAY", server_->display()->c_str(), 1);
    // No session bus, as the later start has none: the file chooser's
    // settings would otherwise autolaunch one tied to this X server, and
    // its end with the server would end this process (GDBus sends SIGTERM
    // to a process whose session bus goes away).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  }
  void TearDown() override { server_.reset(); }

 private:
  static inline std::unique_ptr<testing::PrivateXServer> server_;
};
[[maybe_unused]] ::testing::Environment* const kSharedXServer =
    ::testing::AddGlobalTestEnvironment(new SharedXServer);

// Every top-level window this process maps from the moment it is armed:
// a GTK emission hook on "map" sees each one, whoever made it.
class MapsAfterQuit {
 public:
  // UI thread. The hook stays for the rest of the process, so it owns a
  // reference.
  static void install(const std::shared_ptr<MapsAfterQuit>& self) {
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, &MapsAfterQuit::on_map,
                               new std::shared_ptr<MapsAfterQuit>(self),
                               [](gpointer data) { delete static_cast<std::shared_ptr<MapsAfterQuit>*>(data); });
  }
  void arm() { armed_ = true; }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  static gboolean on_map(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    const auto& self = *static_cast<std::shared_ptr<MapsAfterQuit>*>(data);
    if (count == 0 || !self->armed_) return TRUE;
    auto* widget = GTK_WIDGET(g_value_get_object(&values[0]));
    if (!gtk_widget_is_toplevel(widget)) return TRUE;
    const char* title = GTK_IS_WINDOW(widget) ? gtk_window_get_title(GTK_WINDOW(widget)) : nullptr;
    std::lock_guard lock(self->mutex_);
    self->seen_.emplace_back(title != nullptr ? title : G_OBJECT_TYPE_NAME(widget));
    return TRUE;  // stays for every later map
  }

  std::atomic<bool> armed_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

// Ends a started program that still runs when the test leaves, however it
// leaves.
class EndsWithTest {
 public:
  explicit EndsWithTest(platform::ChildProcess& child) : child_(child) {}
  ~EndsWithTest() {
    auto ended = child_.try_wait();
    if (!ended || ended->has_value()) return;
    (void)child_.terminate();
    auto after = child_.wait_for(std::chrono::seconds(30));
    if (!after || !after->has_value()) {
      (void)child_.kill();
      (void)child_.wait();
    }
  }
  EndsWithTest(const EndsWithTest&) = delete;
  EndsWithTest& operator=(const EndsWithTest&) = delete;

 private:
  platform::ChildProcess& child_;
};

// The built program, started in `home` as a user's start would be, with its
// instance folder under `runtime`, on `display`, with no session bus.
platform::OsResult<platform::ChildProcess> start_program(const std::vector<std::string>& arguments,
                                                         const std::string& home, const std::string& runtime,
                                                         const std::string& display) {
  return platform::ChildProcess::spawn({.program = ORLIX_DESKTOP_PROGRAM,
                                        .arguments = arguments,
                                        .environment = {{"HOME", home},
                                                        {"TMPDIR", home},
                                                        {"XDG_RUNTIME_DIR", runtime},
                                                        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                                                        {"LANG", "C.UTF-8"},
                                                        {"DISPLAY", display}},
                                        .working_folder = home,
                                        .stdin_mode = platform::Stdio::null,
                                        .stdout_mode = platform::Stdio::inherit,
                                        .stderr_mode = platform::Stdio::inherit});
}

// UI thread: whether a folder picker (GTK's file chooser) is on screen.
// This process's environment, but for the instance folder: the running
// program listens in `runtime`, where the built one looks.
platform::EnvironmentLookup with_runtime_folder(const std::string& runtime) {
  return [runtime](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_RUNTIME_DIR") return runtime;
    return platform::process_environment()(name);
  };
}

bool picker_on_screen() {
  return fw::gtk_plugins::testing::find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG) != nullptr;
}

// Whether the program shows a folder picker within the page's reach of it.
bool picker_shows(fw::AppHandle& app) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    if (app.run_on_ui_and_wait([] { return picker_on_screen(); }).value_or(false)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Whether process `pid` has `path` open now.
bool holds_open(int pid, const std::string& path) {
  std::error_code none;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", none)) {
    std::error_code gone;
    if (std::filesystem::read_symlink(entry.path(), gone) == path) return true;
  }
  return false;
}

TEST(QuitHandoverProgram, AStartWhileTheProgramQuitsOpensItsWorksheetItselfAndTheQuittingOneShowsNothing) {
  platform::ignore_sigpipe();
  ASSERT_TRUE(SharedXServer::display().has_value()) << "Xvfb did not start";
  const std::string display = *SharedXServer::display();
  testing::TempFolder home;
  testing::TempFolder runtime_folder;
  const std::string runtime = runtime_folder.path();
  const std::string worksheet = home.path() + "/plan.orlix";
  std::ofstream(worksheet) << "worksheet";

  LoopbackServer server;
  const std::string credential = std::string(services::device_token_prefix()) + std::string(43, 'Q');
  server.add("/workspace", "text/html", workspace_page(credential));
  PageGate go(server, "/go");
  PageGate pick_open(server, "/go-pick-open");
  PageGate pick(server, "/go-pick");
  server.on("POST", "/report/started", [](const SeenRequest&) { return Response{.body = "{}"}; });
  server.on("POST", "/report/picked-open", [](const SeenRequest&) { return Response{.body = "{}"}; });
  server.on("POST", "/report/picked", [](const SeenRequest&) { return Response{.body = "{}"}; });
  server.on("GET", "/notify/stopping", [](const SeenRequest&) { return Response{.body = "{}"}; });

  nlohmann::ordered_json scenario = {{"modelServer", server.origin() + "/api/ask"},
                                     {"ops", {{"stop", {{{"notify", "stopping"}}, {{"hang", true}}}}}},
                                     {"exitOnEndOfInput", false}};
  WorkerBundle bundle(scenario.dump());
  bundle.write();
  app::Seams seams = program_seams();
  seams.services = app::make_desktop_services({.resource_folder = bundle.resources(),
                                               .job_host_program = ORLIX_JOB_HOST,
                                               .grants = std::make_shared<MemoryGrantStore>(),
                                               .limits = {},
                                               .stop_limit = kStopLimit,
                                               .reply_limit = 60s,
                                               .environment = nullptr});

  auto maps = std::make_shared<MapsAfterQuit>();
  // The running program in the instance folder the built one looks in.
  auto env = with_runtime_folder(runtime);
  ProgramRun program({.origin = server.origin(),
                      .app_id = std::string(app::kIdentifier),
                      .env = env,
                      .seams = seams,
                      .real_dialogs = true,
                      .on_started = [maps](fw::AppHandle&) { MapsAfterQuit::install(maps); }});
  ASSERT_TRUE(program.started()) << program.error();
  go.open();
  auto started = server.wait_for([](const SeenRequest& r) { return r.path == "/report/started"; }, 120s);
  ASSERT_TRUE(started);
  const Json start = Json::parse(started->body);
  ASSERT_EQ(start["ok"], true) << started->body;
  ASSERT_EQ(start["value"]["enabled"], true) << started->body;

  // The page's folder picker is on screen when the quit begins.
  pick_open.open();
  ASSERT_TRUE(picker_shows(program.handle())) << "the folder picker did not show";
  {
    fw::AppHandle& app = program.handle();
    ASSERT_TRUE(app.run_on_ui_and_wait([&] {
      app::quit_app(app, seams);
      maps->arm();  // everything was hidden in this very turn
    }));
  }
  // It went with the rest, answered as cancelled.
  auto closed = server.wait_for([](const SeenRequest& r) { return r.path == "/report/picked-open"; }, 30s);
  ASSERT_TRUE(closed) << "the open folder picker's call did not come back";
  EXPECT_EQ(Json::parse(closed->body), (Json{{"ok", true}, {"value", {{"kind", "cancelled"}}}}));
  auto still_open = program.handle().run_on_ui_and_wait([] { return picker_on_screen(); });
  EXPECT_TRUE(still_open && !*still_open) << "the folder picker is still on screen";
  // The worker has its stop frame and ignores it: the quit waits its limit.
  ASSERT_TRUE(server.wait_for([](const SeenRequest& r) { return r.path == "/notify/stopping"; }, 60s));
  // The hidden page asks for the folder picker: it hears what a cancelled
  // picker says, and no picker shows (the maps below).
  pick.open();
  auto picked = server.wait_for([](const SeenRequest& r) { return r.path == "/report/picked"; }, 30s);
  ASSERT_TRUE(picked) << "the page's folder picker call did not come back";
  EXPECT_EQ(Json::parse(picked->body), (Json{{"ok", true}, {"value", {{"kind", "cancelled"}}}}));

  auto later = start_program({worksheet}, home.path(), runtime, display);
  ASSERT_TRUE(later.has_value());
  EndsWithTest ends(*later);
  EXPECT_EQ(program.wait(kStopLimit + 60s), 0) << "the quitting program did not end";

  // The later start took the quitting one's place: it runs on, as the only
  // instance, with the worksheet open.
  bool opened = false;
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  while (!opened && std::chrono::steady_clock::now() < until) {
    auto ended = later->try_wait();
    if (!ended || ended->has_value()) break;
    opened = holds_open(later->id(), worksheet);
    if (!opened) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(opened) << "the later start does not hold the worksheet open";
  auto still = later->try_wait();
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(*still, std::nullopt) << "the later start ended: it handed over to the quitting program";
  EXPECT_TRUE(std::filesystem::exists(runtime + "/" + std::string(app::kIdentifier) + "/instance.sock"));

  EXPECT_EQ(maps->seen(), std::vector<std::string>{}) << "the quitting program showed a window";
}

// Whether the later start holds `worksheet` open and runs on, within the
// built program's start-up time.
::testing::AssertionResult runs_with_worksheet_open(platform::ChildProcess& later, const std::string& worksheet) {
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < until) {
    auto ended = later.try_wait();
    if (!ended) return ::testing::AssertionFailure() << "the later start cannot be waited for";
    if (ended->has_value()) {
      return ::testing::AssertionFailure() << "the later start ended: it handed over to the quitting program";
    }
    if (holds_open(later.id(), worksheet)) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(50ms);
  }
  return ::testing::AssertionFailure() << "the later start does not hold the worksheet open";
}

// The quit begins after the program's channel has read a later start and
// passed it on, before the UI thread's turn with it (the UI thread is kept
// busy until then). The program does not take the start, so the later start
// is never confirmed: it waits for the quitting program to end and opens
// its worksheet itself.
TEST(QuitHandoverProgram, AStartReadJustBeforeTheQuitBeganIsOpenedByTheLaterStartItself) {
  platform::ignore_sigpipe();
  ASSERT_TRUE(SharedXServer::display().has_value()) << "Xvfb did not start";
  testing::TempFolder home;
  testing::TempFolder runtime_folder;
  const std::string runtime = runtime_folder.path();
  const std::string worksheet = home.path() + "/plan.orlix";
  std::ofstream(worksheet) << "worksheet";
  LoopbackServer server;
  server.add("/workspace", "text/html", "<!doctype html><p>workspace</p>");

  app::Seams seams = program_seams();
  auto maps = std::make_shared<MapsAfterQuit>();
  // The program's UI thread, held busy from before the later start comes
  // until the quit has begun.
  std::promise<void> ui_free;
  std::shared_future<void> ui_freed = ui_free.get_future().share();
  std::mutex mutex;
  std::optional<fw::AppHandle> quitting;  // the program, for the listener thread's quit; once
  auto begin_quit = [&] {
    std::optional<fw::AppHandle> app;
    {
      std::lock_guard lock(mutex);
      app.swap(quitting);
    }
    if (!app) return;
    maps->arm();  // the UI thread is held: nothing maps before the quit's hiding
    app::quit_app(*app, seams);
    ui_free.set_value();
  };
  auto env = with_runtime_folder(runtime);
  ProgramRun program({.origin = server.origin(),
                      .app_id = std::string(app::kIdentifier),
                      .env = env,
                      .after_hand_over_passed_on = begin_quit,
                      .seams = seams,
                      .on_started = [maps](fw::AppHandle&) { MapsAfterQuit::install(maps); }});
  ASSERT_TRUE(program.started()) << program.error();
  {
    std::lock_guard lock(mutex);
    quitting = program.handle();
  }
  ASSERT_TRUE(program.handle().run_on_ui([ui_freed] { (void)ui_freed.wait_for(kStartLimit); }));

  auto later = start_program({worksheet}, home.path(), runtime, *SharedXServer::display());
  ASSERT_TRUE(later.has_value());
  EndsWithTest ends(*later);
  const bool quit_began = ui_freed.wait_for(kStartLimit) == std::future_status::ready;
  {
    std::lock_guard lock(mutex);
    quitting.reset();  // the handle goes with the program, on its own thread
  }
  ASSERT_TRUE(quit_began) << "the later start never reached the program";
  EXPECT_EQ(program.wait(60s), 0) << "the quitting program did not end";

  EXPECT_TRUE(runs_with_worksheet_open(*later, worksheet));
  EXPECT_TRUE(std::filesystem::exists(runtime + "/" + std::string(app::kIdentifier) + "/instance.sock"));
  EXPECT_EQ(maps->seen(), std::vector<std::string>{}) << "the quitting program showed a window";
}

}  // namespace
}  // namespace orlix::testing_gui
