// The entry point's three kinds of process, its fatal starts, the error box,
// and a second start handing its arguments to the first.
#include "app/shell/run_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/shell/error_box.hpp"
#include "app/shell/quit.hpp"
#include "app/shell/second_instance.hpp"
#include "app/shell/shell_state.hpp"
#include "app/testing/shell_harness.hpp"
#include "testing/captured_stream.hpp"

namespace orlix::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ShellHarness;

using Captured = orlix::testing::CapturedStream;

class RunAppTest : public ::testing::Test {
 protected:
  RunAppInputs inputs(std::vector<std::string> argv, std::string origin = "https://app.orlix.example") {
    return RunAppInputs{.argv = std::move(argv),
                        .origin_text = std::move(origin),
                        .working_folder = "/home/u",
                        .pages = {},
                        .seams = shell_.fakes.seams(),
                        .platform = shell_.platform(),
                        .make_backend = [this](const fw::AppContext&) -> base::Result<std::shared_ptr<fw::Backend>> {
                          ++backends_made_;
                          return std::shared_ptr<fw::Backend>(shell_.backend);
                        },
                        .runtime = std::nullopt,
                        .diagnostics = diagnostics_.file()};
  }

  ShellHarness shell_;
  Captured diagnostics_;
  int backends_made_ = 0;
};

TEST_F(RunAppTest, AnUnusableCompiledInOriginEnds101NamingTheBuildSetting) {
  for (std::string origin : {"http://app.orlix.example", "not a url", "https://*.orlix.example",
                             "https://app.orlix.example/workspace"}) {
    Captured err;
    auto in = inputs({"orlix"}, origin);
    in.diagnostics = err.file();
    EXPECT_EQ(run_app(std::move(in)), 101) << origin;
    const std::string text = err.text();
    EXPECT_THAT(text, HasSubstr("ORLIX_DESKTOP_ORIGIN")) << origin;
    EXPECT_THAT(text, HasSubstr(origin));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  EXPECT_EQ(backends_made_, 0);
  EXPECT_FALSE(shell_.backend->running());
}

TEST_F(RunAppTest, OnlyToolFilesIsAToolsOnlyStartThatNeverChecksTheOrigin) {
  EXPECT_EQ(run_app(inputs({"orlix", "a.OrlixTool", "--verbose", "b.orlixtool"}, "bad origin")), 0);
  EXPECT_THAT(shell_.log->calls(), ElementsAre("tools.run_tools_only"));
  EXPECT_THAT(shell_.fakes.tools->opened(), ElementsAre(std::vector<std::string>{"a.OrlixTool", "b.orlixtool"}));
  EXPECT_EQ(backends_made_, 0);
}

TEST_F(RunAppTest, TheViewerGetsTheGivenCompatibilityTableAndATableThatDoesNotParseEnds101) {
  const std::string digest(64, 'a');
  auto in = inputs({"orlix", std::string(kToolViewerSwitch)});
  in.compatibility_table_text = "[[1, \"0.1.0\", \"engine-1\", \"1.0.0\", \"" + digest + "\"]]";
  EXPECT_EQ(run_app(std::move(in)), 0);
  ASSERT_EQ(shell_.fakes.tools->viewer_table.size(), 1u);
  EXPECT_EQ(shell_.fakes.tools->viewer_table[0].runnerBuildSha256, digest);
  EXPECT_EQ(shell_.fakes.tools->viewer_table[0].engineVersion, "engine-1");

  for (std::string broken : {"", "{}", "[[1, 2]]"}) {
    const auto runs = shell_.log->calls_starting("tools.run_isolated_tool_viewer").size();
    Captured err;
    auto bad = inputs({"orlix", std::string(kToolViewerSwitch)});
    bad.compatibility_table_text = broken;
    bad.diagnostics = err.file();
    EXPECT_EQ(run_app(std::move(bad)), 101) << broken;
    EXPECT_THAT(err.text(), HasSubstr(kToolTableUnreadable)) << broken;
    EXPECT_EQ(shell_.log->calls_starting("tools.run_isolated_tool_viewer").size(), runs) << broken;
  }
}

TEST_F(RunAppTest, TheViewerSwitchRunsTheViewerAndShowsOnlyKnownErrors) {
  struct Case {
    std::optional<std::string> viewer_error;
    std::optional<std::string_view> shown;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {std::string(kFourToolsOpen), kFourToolsOpen},
      {"CreateJobObject failed: access denied", kViewerCouldNotStart},
  };
  for (const Case& c : cases) {
    shell_.fakes.tools->viewer_error = c.viewer_error;
    const std::size_t before = shell_.dialogs->requests().size();
    shell_.dialogs->script_message(fw::MessageAnswer::ok);
    EXPECT_EQ(run_app(inputs({"orlix", std::string(kToolViewerSwitch)})), 0);
    auto requests = shell_.dialogs->requests();
    if (!c.shown) {
      EXPECT_EQ(requests.size(), before);
      continue;
    }
    ASSERT_EQ(requests.size(), before + 1);
    const auto& box = std::get<fw::MessageOptions>(requests.back());
    EXPECT_EQ(box.title, "Orlix Desktop");
    EXPECT_EQ(box.text, *c.shown);
    EXPECT_EQ(box.kind, fw::MessageKind::error);
    EXPECT_EQ(box.buttons, fw::MessageButtons::ok);
    EXPECT_EQ(box.parent_label, "");
  }
  // The switch with anything else beside it is not a viewer start.
  EXPECT_FALSE(is_isolated_tool_viewer_mode(std::vector<std::string>{"orlix", std::string(kToolViewerSwitch), "x"}));
  EXPECT_FALSE(is_isolated_tool_viewer_mode(std::vector<std::string>{std::string(kToolViewerSwitch)}));
  EXPECT_EQ(backends_made_, 0);
}

TEST(ErrorBoxTest, NulCharactersGoAndAFailedBoxFallsBackToOneLine) {
  auto dialogs = std::make_shared<fw::ScriptedDialogs>();
  dialogs->script_message(fw::MessageAnswer::ok);
  Captured err;
  show_error_box(dialogs.get(), std::string("a\0b\0", 4), err.file());
  EXPECT_EQ(std::get<fw::MessageOptions>(dialogs->requests().at(0)).text, "ab");
  EXPECT_EQ(err.text(), "");
  show_error_box(dialogs.get(), std::string("no\0box", 6), err.file());  // nothing scripted: fails
  show_error_box(nullptr, "no dialogs", err.file());
  EXPECT_EQ(err.text(), "Orlix Desktop: nobox\nOrlix Desktop: no dialogs\n");
}

TEST_F(RunAppTest, ABackendThatCannotBeMadeEnds101) {
  auto in = inputs({"orlix"});
  in.make_backend = [](const fw::AppContext&) -> base::Result<std::shared_ptr<fw::Backend>> {
    return base::fail("cannot open display");
  };
  EXPECT_EQ(run_app(std::move(in)), 101);
  EXPECT_EQ(diagnostics_.text(), "Orlix Desktop failed to start \xE2\x80\x94 cannot open display\n");
}

// The first start of a test, run on a thread of its own and always ended.
class FirstStart {
 public:
  FirstStart(std::shared_ptr<fw::HeadlessBackend> backend, std::function<int()> run)
      : backend_(std::move(backend)), thread_([this, run = std::move(run)] { code_ = run(); }) {
    backend_->wait_until_started();
  }
  ~FirstStart() { (void)stop(); }
  int stop() {
    if (thread_.joinable()) {
      backend_->quit(0);
      thread_.join();
    }
    return code_;
  }

 private:
  std::shared_ptr<fw::HeadlessBackend> backend_;
  int code_ = -1;
  std::thread thread_;
};

// Later starts hand their arguments over and end at once with 0; the first
// one opens what they brought.
TEST_F(RunAppTest, ALaterStartHandsItsArgumentsToTheFirst) {
  FirstStart first(shell_.backend, [this] { return run_app(inputs({"orlix"})); });
  ASSERT_TRUE(shell_.log->wait_for([&] { return shell_.log->contains("updates.run_update_check"); }));
  ASSERT_TRUE(shell_.page.window("main"));

  ShellHarness later;  // its own backend: it must never start a loop
  auto second = RunAppInputs{.argv = {"orlix", "plan.orlix", "ORLIX://auth/callback?code=7"},
                             .origin_text = "https://app.orlix.example",
                             .working_folder = "/work/b",
                             .pages = {},
                             .seams = later.fakes.seams(),
                             .platform = shell_.platform(),  // same user: the same hub
                             .make_backend = [&](const fw::AppContext&) -> base::Result<std::shared_ptr<fw::Backend>> {
                               return std::shared_ptr<fw::Backend>(later.backend);
                             },
                             .runtime = std::nullopt,
                             .diagnostics = diagnostics_.file()};
  EXPECT_EQ(run_app(second), 0);
  EXPECT_FALSE(later.backend->running());
  EXPECT_TRUE(later.log->calls_starting("windows.").empty());

  ASSERT_TRUE(shell_.log->wait_for([&] { return shell_.log->contains("windows.show_main_window"); }));
  ASSERT_EQ(shell_.fakes.files->opened().size(), 2u);
  EXPECT_EQ(shell_.fakes.files->opened().back().first,
            (std::vector<std::string>{"orlix", "plan.orlix", "ORLIX://auth/callback?code=7"}));
  EXPECT_EQ(shell_.fakes.files->opened().back().second, "/work/b");
  EXPECT_THAT(shell_.log->calls_starting("windows.open_sign_in_callback"),
              ElementsAre("windows.open_sign_in_callback orlix://auth/callback?code=7"));
  EXPECT_EQ(first.stop(), 0);
  EXPECT_EQ(diagnostics_.text(), "");
}

TEST_F(RunAppTest, AHandedOverStartWithOnlyToolFilesLeavesTheMainWindowAlone) {
  FirstStart first(shell_.backend, [this] { return run_app(inputs({"orlix"})); });
  ASSERT_TRUE(shell_.log->wait_for([&] { return shell_.log->contains("updates.run_update_check"); }));
  // A tools-only start never forwards; another sender might, so drive the
  // channel directly.
  auto channel = shell_.hub->channel();
  ASSERT_FALSE(channel->claim([](auto, auto, auto) {}).value());
  ASSERT_TRUE(channel->hand_over({"orlix", "beam.orlixtool"}, "/work/b"));
  ASSERT_TRUE(shell_.log->wait_for([&] { return shell_.fakes.files->opened().size() == 2; }));
  EXPECT_EQ(shell_.fakes.tools->opened().back(), std::vector<std::string>{"beam.orlixtool"});
  EXPECT_EQ(shell_.fakes.files->opened().back().first, std::vector<std::string>{"orlix"});

  // Nothing at all brings it forward.
  ASSERT_TRUE(channel->hand_over({"orlix"}, "/"));
  ASSERT_TRUE(shell_.log->wait_for([&] { return shell_.log->contains("windows.show_main_window"); }));
  EXPECT_THAT(shell_.log->calls_starting("windows.show"), ElementsAre("windows.show_main_window"));
  EXPECT_EQ(first.stop(), 0);
}

TEST_F(RunAppTest, AHiddenMainWindowComesBackForALaterStart) {
  FirstStart first(shell_.backend, [this] { return run_app(inputs({"orlix"})); });
  ASSERT_TRUE(shell_.log->wait_for([&] { return shell_.log->contains("updates.run_update_check"); }));
  shell_.fakes.bridge->off = false;
  ASSERT_TRUE(shell_.page.request_close("main"));
  shell_.page.flush();
  ASSERT_FALSE(shell_.page.window("main")->visible);
  auto channel = shell_.hub->channel();
  ASSERT_TRUE(channel->hand_over({"orlix", "plan.orlix"}, "/work"));
  // The seam logs its call once the show is done.
  EXPECT_TRUE(shell_.log->wait_for([&] { return shell_.page.window("main")->visible; }));
  EXPECT_EQ(first.stop(), 0);
}

// A start while the first one is quitting is not handed to it: it waits for
// the quit to end and then runs as the first start, with its files and its
// link as a hand-over would have brought them. The quitting one opens and
// shows nothing of it.
TEST_F(RunAppTest, ALaterStartDuringTheQuitWaitsAndThenRunsAsTheFirstWithItsFilesAndLink) {
  std::promise<void> drained;
  std::shared_future<void> drain = drained.get_future().share();
  shell_.fakes.services->on_shutdown = [drain] { (void)drain.wait_for(std::chrono::seconds(30)); };
  FirstStart first(shell_.backend, [this] { return run_app(inputs({"orlix"})); });
  ASSERT_TRUE(shell_.log->wait_for([&] { return shell_.log->contains("updates.run_update_check"); }));
  ASSERT_TRUE(shell_.page.request_close("main"));  // nothing keeps it running: the quit
  ASSERT_TRUE(shell_.log->wait_for([&] { return shell_.log->contains("services.shutdown_desktop_services"); }));

  ShellHarness later;
  auto second =
      RunAppInputs{.argv = {"orlix", "plan.orlix", "ORLIX://auth/callback?code=7"},
                   .origin_text = "https://app.orlix.example",
                   .working_folder = "/work/b",
                   .pages = {},
                   .seams = later.fakes.seams(),
                   .platform = shell_.platform(),  // same user: the same hub
                   .make_backend = [&](const fw::AppContext&) -> base::Result<std::shared_ptr<fw::Backend>> {
                     return std::shared_ptr<fw::Backend>(later.backend);
                   },
                   .runtime = std::nullopt,
                   .diagnostics = diagnostics_.file()};
  auto ran = std::async(std::launch::async, [&] { return run_app(second); });
  EXPECT_EQ(ran.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  EXPECT_FALSE(later.backend->running());

  drained.set_value();
  ASSERT_TRUE(later.log->wait_for([&] { return later.log->contains("updates.run_update_check"); }));
  EXPECT_THAT(later.fakes.files->opened(),
              ElementsAre(std::pair(std::vector<std::string>{"orlix", "plan.orlix",
                                                             "ORLIX://auth/callback?code=7"},
                                    std::string("/work/b"))));
  EXPECT_TRUE(later.log->wait_for([&] {
    return !later.log->calls_starting("windows.open_sign_in_callback").empty();
  }));
  EXPECT_THAT(later.log->calls_starting("windows.open_sign_in_callback"),
              ElementsAre("windows.open_sign_in_callback orlix://auth/callback?code=7"));

  EXPECT_EQ(first.stop(), 0);
  EXPECT_EQ(shell_.fakes.files->opened().size(), 1u);  // its own command line only
  EXPECT_TRUE(shell_.log->calls_starting("windows.show").empty());
  EXPECT_TRUE(shell_.log->calls_starting("windows.open_sign_in_callback").empty());
  later.backend->quit(0);
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(ran.get(), 0);
  EXPECT_EQ(diagnostics_.text(), "");
}

// The UI thread's answer is the line. A start taken there just before the
// quit began was confirmed (the later start has ended), so it is opened in
// full, though nothing of it shows; one that reaches the UI thread after
// the quit began is refused, to run by itself, and nothing of it is opened.
TEST(SecondInstanceTest, AStartTakenJustBeforeTheQuitIsOpenedAndOneAfterItIsRefused) {
  ShellHarness shell;
  std::promise<void> drained;
  std::shared_future<void> drain = drained.get_future().share();
  // The quit stays under way until the test lets it end.
  shell.fakes.services->on_shutdown = [drain] { (void)drain.wait_for(std::chrono::seconds(30)); };
  ASSERT_TRUE(shell.start());
  fw::AppHandle app = shell.app();
  const Seams seams = shell.seams;
  const std::size_t tools = shell.fakes.tools->opened().size();
  bool taken = false;
  bool refused = false;
  ASSERT_TRUE(app.run_on_ui_and_wait([&] {
    taken = on_second_instance(app, seams, {"orlix", "beam.orlixtool", "plan.orlix"}, "/work");
    // The quit begins in the same turn, before the start's work has run.
    quit_app(app, seams);
    refused =
        !on_second_instance(app, seams, {"orlix", "late.orlixtool", "late.orlix", "orlix://auth/callback?code=7"},
                            "/work");
  }));
  EXPECT_TRUE(taken);
  EXPECT_TRUE(refused);
  ASSERT_TRUE(shell.log->wait_for([&] { return shell.fakes.files->opened().size() == 2; }));
  EXPECT_EQ(shell.fakes.files->opened().back(),
            std::pair(std::vector<std::string>{"orlix", "plan.orlix"}, std::string("/work")));
  ASSERT_EQ(shell.fakes.tools->opened().size(), tools + 1);
  EXPECT_EQ(shell.fakes.tools->opened().back(), std::vector<std::string>{"beam.orlixtool"});
  // Its show was asked for and refused: the quit hid the window for good.
  ASSERT_TRUE(shell.log->wait_for([&] { return shell.log->contains("windows.show_main_window"); }));
  shell.page.flush();
  EXPECT_FALSE(shell.page.window("main")->visible);
  EXPECT_TRUE(shell.log->calls_starting("windows.open_sign_in_callback").empty());
  drained.set_value();
}

TEST_F(RunAppTest, AFirstStartWithALinkOpensTheWorkspaceWithoutTheCallback) {
  FirstStart first(shell_.backend, [this] { return run_app(inputs({"orlix", "orlix://auth/callback?code=1"})); });
  ASSERT_TRUE(shell_.log->wait_for([&] { return shell_.log->contains("updates.run_update_check"); }));
  EXPECT_EQ(shell_.page.window("main")->url, "https://app.orlix.example/workspace");
  EXPECT_TRUE(shell_.log->calls_starting("windows.open_sign_in_callback").empty());
  EXPECT_EQ(first.stop(), 0);
}

// A stop that throws on the blocking pool leaves no result behind; the quit
// must still end the program, with the ordinary code, and install nothing.
TEST_F(RunAppTest, AQuitWhoseStopThrowsStillExitsWithZero) {
  ASSERT_TRUE(shell_.start());
  shell_.fakes.bridge->crash_on_stop = true;
  fw::AppHandle app = shell_.app();
  Seams seams = shell_.fakes.seams();
  ASSERT_TRUE(app.run_on_ui_and_wait([&] { quit_app(app, seams); }));

  // Bounded: a quit that swallowed the failure would keep the program
  // running, invisible, for ever.
  auto ended = std::async(std::launch::async, [this] { return shell_.run->wait(); });
  const bool exited = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!exited) shell_.backend->quit(99);
  EXPECT_TRUE(exited) << "the program did not exit after the stop threw";
  EXPECT_EQ(ended.get(), kQuitExitCode);
  EXPECT_TRUE(shell_.log->contains("bridge.stop_bridge_quietly"));
  EXPECT_TRUE(shell_.log->calls_starting("updates.install").empty());
}

}  // namespace
}  // namespace orlix::app
