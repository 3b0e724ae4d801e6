// The GUI test helpers end an application on the GTK thread, however their
// end is timed: GuiApp and ProgramRun, stopped while the application runs,
// stopped after it ended by itself, or only destroyed, with the test thread
// held up (a stop pause of 200 ms) between asking for the exit and letting
// go of its handle. The application, its backend and WebKit's objects must
// still be destroyed on the GTK thread (WebKit aborts when its web context
// is freed elsewhere, and the backend asserts it), and stop() must still
// return the application's exit code.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "framework/app/app.hpp"
#include "framework/context/embedded_pages.hpp"
#include "testing/net/loopback_server.hpp"
#include "tests/gui/gui_app.hpp"
#include "tests/gui/program_gui_support.hpp"
#include "tests/gui/program_run.hpp"

namespace orlix::testing_gui {
namespace {

using namespace std::chrono_literals;

// Long enough for the GTK thread to have ended its side of the teardown
// before the test thread goes on.
constexpr auto kStopPause = 200ms;

// Where the application was built and where it was destroyed.
struct TeardownThreads {
  std::atomic<std::thread::id> ui{};
  std::atomic<std::thread::id> destroyed{};
};

// Managed by the application, so destroyed with it.
class TeardownWitness {
 public:
  explicit TeardownWitness(std::shared_ptr<TeardownThreads> threads) : threads_(std::move(threads)) {}
  ~TeardownWitness() { threads_->destroyed = std::this_thread::get_id(); }
  TeardownWitness(const TeardownWitness&) = delete;
  TeardownWitness& operator=(const TeardownWitness&) = delete;

 private:
  std::shared_ptr<TeardownThreads> threads_;
};

// UI thread: makes the application the witness's owner.
void witness(fw::AppHandle& app, const std::shared_ptr<TeardownThreads>& threads) {
  threads->ui = std::this_thread::get_id();
  app.manage(std::make_shared<TeardownWitness>(threads));
}

enum class End {
  stop_while_running,   // stop(5) with the loop running
  stop_after_own_exit,  // the application exits with 7, then stop(0)
  wait_after_own_exit,  // the application exits with 7, then wait() (ProgramRun's)
  destructor_only,      // the helper goes out of scope
};

struct Case {
  std::string_view name;
  End end;
};

constexpr Case kGuiAppCases[] = {
    {"StopWhileRunning", End::stop_while_running},
    {"StopAfterItsOwnExit", End::stop_after_own_exit},
    {"DestructorOnly", End::destructor_only},
};

constexpr Case kProgramRunCases[] = {
    {"StopWhileRunning", End::stop_while_running},
    {"StopAfterItsOwnExit", End::stop_after_own_exit},
    {"WaitAfterItsOwnExit", End::wait_after_own_exit},
    {"DestructorOnly", End::destructor_only},
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); }

// Ends `helper` (GuiApp or ProgramRun) the case's way, with the stop pause
// set, and checks the exit code it reports.
template <class Helper>
void end_as(const Case& c, std::unique_ptr<Helper> helper) {
  helper->set_stop_pause([] { std::this_thread::sleep_for(kStopPause); });
  switch (c.end) {
    case End::stop_while_running: EXPECT_EQ(helper->stop(5), 5); break;
    case End::stop_after_own_exit:
    case End::wait_after_own_exit:
      helper->handle().exit(7);
      ASSERT_TRUE(eventually([&] { return !helper->handle().loop_running(); }));
      if constexpr (requires { helper->wait(1s); }) {
        if (c.end == End::wait_after_own_exit) {
          EXPECT_EQ(helper->wait(20s), std::optional<int>(7));
          break;
        }
      }
      EXPECT_EQ(helper->stop(0), 7);
      break;
    case End::destructor_only: break;
  }
  helper.reset();
}

class GuiAppTeardown : public ::testing::TestWithParam<Case> {};

TEST_P(GuiAppTeardown, TheApplicationIsDestroyedOnTheUiThread) {
  const Case& c = GetParam();
  auto pages = fw::EmbeddedPages::create({{.path = "index.html",
                                           .bytes = fw::ByteData::view("<!doctype html><title>index</title>")}});
  ASSERT_TRUE(pages);
  auto threads = std::make_shared<TeardownThreads>();
  auto app =
      std::make_unique<GuiApp>(fw::gtk::GtkBackendOptions{.pages = *pages}, fw::AppContext{.pages = *pages},
                               [threads](fw::AppHandle& a) -> base::Result<void> {
                                 witness(a, threads);
                                 auto window =
                                     a.create_window({.label = "main", .url = "app://pages.invalid/index.html"});
                                 if (!window) return std::unexpected(window.error());
                                 return {};
                               });
  ASSERT_TRUE(app->started()) << app->error();
  // A web view with its page loaded: WebKit's processes are up.
  ASSERT_TRUE(eventually([&] {
    auto window = app->handle().get_window("main");
    return window && window->url() == "app://pages.invalid/index.html";
  }));

  end_as(c, std::move(app));

  EXPECT_EQ(threads->destroyed.load(), threads->ui.load());
  EXPECT_NE(threads->destroyed.load(), std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(Ends, GuiAppTeardown, ::testing::ValuesIn(kGuiAppCases), case_name);

class ProgramRunTeardown : public ::testing::TestWithParam<Case> {};

TEST_P(ProgramRunTeardown, TheProgramIsDestroyedOnTheUiThread) {
  const Case& c = GetParam();
  testing::LoopbackServer server;
  server.add("/workspace", "text/html", "<!doctype html><title>Workspace page</title><p>ok</p>");
  auto threads = std::make_shared<TeardownThreads>();
  auto program = std::make_unique<ProgramRun>(ProgramRunOptions{
      .origin = server.origin(),
      .seams = program_seams(),
      .on_started = [threads](fw::AppHandle& a) { witness(a, threads); },
  });
  ASSERT_TRUE(program->started()) << program->error();
  ASSERT_TRUE(program->inbox.wait_for("committed", [&](const Json& j) {
    return j["label"] == "main" && j["url"] == server.origin() + "/workspace";
  }));

  end_as(c, std::move(program));

  EXPECT_EQ(threads->destroyed.load(), threads->ui.load());
  EXPECT_NE(threads->destroyed.load(), std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramRunTeardown, ::testing::ValuesIn(kProgramRunCases), case_name);

}  // namespace
}  // namespace orlix::testing_gui
