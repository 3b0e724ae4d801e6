// Set-up order, failed starts, the close policy, listeners and the quit path,
// on the headless backend with every seam recorded.
#include "app/shell/setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/shell/shell_listeners.hpp"
#include "app/shell/shell_state.hpp"
#include "app/testing/shell_harness.hpp"
#include "framework/plugins/deep_link.hpp"
#include "platform/files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ShellHarness;

// The caller the run-time capability has to admit: a remote page under the deployed origin, in the
// top frame of the window `main`. The authority checks below ask about exactly this page.
fw::acl::Caller deployed_main_page() {
  return fw::acl::Caller{.window_label = "main", .webview_label = "main",
                         .url = "https://app.orlix.example/workspace", .local = false, .top_frame = true};
}

// The fakes' hooks probe the application from inside the set-up and write what they find to the
// same log as the calls. One exact list then proves both the order of the steps and the moment the
// permission appears.
TEST(SetupTest, StepsRunInOrderAndTheCapabilityComesBeforeTheProxy) {
  ShellHarness shell({.argv = {"orlix", "plan.orlix", "beam.ORLIXTOOL"}});
  std::optional<fw::AppHandle> app;
  shell.fakes.tools->on_open_tool_files = [&](fw::AppHandle& handle) {
    // The proxy hook is given no handle, so the first hook keeps a copy for it. This works only
    // because tool files are opened before the proxy is read.
    if (!app) app = handle;
    const bool granted = handle.authority().check("desktop_files", deployed_main_page()).has_value();
    shell.log->add(granted ? "capability present" : "capability absent");
  };
  shell.fakes.host->on_read_proxy = [&] {
    const bool granted = app->authority().check("desktop_files", deployed_main_page()).has_value();
    shell.log->add(granted ? "capability present" : "capability absent");
    // Shell is built from the proxy settings, so it cannot be registered yet while they are being
    // read.
    shell.log->add(app->try_state<Shell>() ? "shell present" : "shell absent");
  };
  ASSERT_TRUE(shell.start());
  // The update check is a spawned task that may run after set-up has returned; without this wait
  // the exact list below could miss its last entry.
  ASSERT_TRUE(shell.log->wait_for([&] { return shell.log->contains("updates.run_update_check"); }));
  // Drops the kept handle once the hooks have run; from here the test asks the harness for the
  // application.
  app.reset();

  // The two manage_states calls come before the set-up hook's own first step, open_tool_files.
  // Each hook's findings stand right after the call that triggered it.
  EXPECT_THAT(shell.log->calls(),
              ElementsAre("files.manage_states", "tools.manage_states",
                          "tools.open_tool_files", "capability absent", "tools.start_tool_reaper",
                          "files.open_command_line_files", "host.read_proxy", "capability present",
                          "shell absent", "host.open_settings", "bridge.register_state",
                          "services.register_services_state", "services.register_ollama_state",
                          "host.local_data_folder",
                          "files.load_workspace_state /nonexistent/orlix-data/recent-folders.json",
                          "windows.build_main_window https://app.orlix.example", "windows.build_tray",
                          "updates.run_update_check"));
  // The upper-case ending still counts as a tool file. The remaining arguments keep their order
  // and include the program name, so "orlix" reaches the file opener along with "plan.orlix".
  EXPECT_EQ(shell.fakes.tools->opened().front(), std::vector<std::string>{"beam.ORLIXTOOL"});
  EXPECT_EQ(shell.fakes.files->opened().front().first, (std::vector<std::string>{"orlix", "plan.orlix"}));
  EXPECT_EQ(shell.fakes.files->opened().front().second, "/home/u");

  auto state = shell.app().try_state<Shell>();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->origin(), "https://app.orlix.example");
  // Set-up never writes the status and the recorded check leaves it alone, so this is the value
  // Shell starts with.
  EXPECT_EQ(**state->update_status().lock(), UpdateStatus::checking());
  // The main window opened on the blank local page, then went to the workspace.
  auto main = shell.page.window("main");
  ASSERT_TRUE(main);
  EXPECT_THAT(main->navigations,
              ElementsAre("app://pages.invalid/blank.html", "https://app.orlix.example/workspace"));
  EXPECT_EQ(main->title, "Workspace");
}

// The capability is added before the proxy is read and before any window is built, so a refusal
// must leave no trace of either in the log.
TEST(SetupTest, ACapabilityTheFrameworkRefusesFailsTheStartWith101AndOneLine) {
  ShellHarness shell({.refuse_capability = true});
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(shell.start());
  const int code = shell.run->wait();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_THAT(err, HasSubstr("Orlix Desktop: the set-up failed \xE2\x80\x94 "));
  // The substring check leaves the reason's wording open; counting line ends is what holds the
  // output to a single line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_FALSE(shell.log->contains("host.read_proxy"));
  EXPECT_TRUE(shell.log->calls_starting("windows.").empty());
}

// The window is built before the tray and the update check, so its error must keep both from
// happening. The whole stderr text is compared, which shows the seam's message passes through
// unchanged.
TEST(SetupTest, AMainWindowThatCannotBeBuiltFailsTheStartWith101AndOneLine) {
  ShellHarness shell;
  shell.fakes.windows->main_window_error = "the display went away";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(shell.start());
  const int code = shell.run->wait();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(err, "Orlix Desktop: the set-up failed \xE2\x80\x94 the display went away\n");
  EXPECT_FALSE(shell.log->contains("windows.build_tray"));
  EXPECT_FALSE(shell.log->contains("updates.run_update_check"));
}

// The recent-folders path is put together from this folder, so the workspace state must not be
// loaded when the folder is unknown.
TEST(SetupTest, AnUnresolvableDataFolderFailsTheStart) {
  ShellHarness shell;
  shell.fakes.host->data_folder = base::fail("HOME is not set");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(shell.start());
  EXPECT_EQ(shell.run->wait(), 101);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("HOME is not set"));
  EXPECT_TRUE(shell.log->calls_starting("files.load_workspace_state").empty());
}

TEST(SetupTest, ATrayFailureIsOneLineAndSetUpGoesOn) {
  ShellHarness shell;
  shell.fakes.windows->tray_error = "no status notifier host";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(shell.start());
  // The update check is the last step of set-up, so seeing it proves that the tray error stopped
  // nothing after it.
  ASSERT_TRUE(shell.log->wait_for([&] { return shell.log->contains("updates.run_update_check"); }));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Orlix Desktop: the tray icon was not installed \xE2\x80\x94 no status notifier host\n");
  EXPECT_TRUE(shell.backend->running());
  EXPECT_TRUE(shell.page.window("main"));
}

// Starts a fresh shell for each test. The fakes begin with the bridge off and services not
// enabled, so a test switches on only what should keep the program running.
class CloseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(shell_.start()); }
  ShellHarness shell_;
};

// A running bridge turns closing into hiding: the window still exists but is invisible, its
// placement has been captured, and the services have not been shut down.
TEST_F(CloseTest, ClosingMainWhileTheBridgeIsOnOnlyHidesIt) {
  shell_.fakes.bridge->off = false;
  ASSERT_TRUE(shell_.page.request_close("main"));
  shell_.page.flush();
  auto main = shell_.page.window("main");
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->visible);
  EXPECT_TRUE(shell_.log->contains("windows.capture_main_placement"));
  EXPECT_FALSE(shell_.log->contains("services.shutdown_desktop_services"));
  EXPECT_TRUE(shell_.backend->running());
}

// Enabled services are enough to keep the program running even though the bridge is off here, so
// either condition alone must lead to hiding.
TEST_F(CloseTest, ClosingMainWhileServicesAreEnabledOnlyHidesIt) {
  shell_.fakes.services->enabled = true;
  ASSERT_TRUE(shell_.page.request_close("main"));
  shell_.page.flush();
  ASSERT_TRUE(shell_.page.window("main"));
  EXPECT_FALSE(shell_.page.window("main")->visible);
  EXPECT_TRUE(shell_.backend->running());
}

// With the bridge off and no services enabled, closing the main window takes the quit path and the
// run ends with code 0.
TEST_F(CloseTest, ClosingMainWithNothingRunningQuitsInOrder) {
  ASSERT_TRUE(shell_.page.request_close("main"));
  EXPECT_EQ(shell_.run->wait(), 0);
  EXPECT_THAT(shell_.log->calls_starting("s"),  // services.*, then bridge stop
              ElementsAre("services.register_services_state", "services.register_ollama_state",
                          "services.shutdown_desktop_services"));
  const auto calls = shell_.log->calls();
  const auto placement = std::find(calls.begin(), calls.end(), "windows.capture_main_placement");
  const auto shutdown = std::find(calls.begin(), calls.end(), "services.shutdown_desktop_services");
  const auto stop = std::find(calls.begin(), calls.end(), "bridge.stop_bridge_quietly");
  // Checking only `stop` is enough. A missing entry yields end(), which is not less than any
  // position found, so a missing placement or shutdown fails one of the comparisons below.
  ASSERT_NE(stop, calls.end());
  EXPECT_LT(placement, shutdown);
  EXPECT_LT(shutdown, stop);
  // The status is not `available` in this test, so the quit has no update to install.
  EXPECT_FALSE(shell_.log->contains("updates.install_update"));
}

// Accepting an update goes through the ordinary quit, which stops the bridge as well. The install
// follows from the status set here; the event itself carries no payload.
TEST_F(CloseTest, QuittingWithAnUpdateAvailableHandsTheExitToTheInstall) {
  **shell_.app().state<Shell>()->update_status().lock() = UpdateStatus::available("9.9.9");
  ASSERT_TRUE(shell_.app().emit(kUpdateAcceptEvent, nullptr));
  EXPECT_EQ(shell_.run->wait(), 0);
  EXPECT_TRUE(shell_.log->contains("bridge.stop_bridge_quietly"));
  EXPECT_TRUE(shell_.log->contains("updates.install_update"));
}

TEST_F(CloseTest, TheSettingsWindowGoingAwayReleasesOneBridgeWatcher) {
  fw::WindowOptions settings;
  settings.label = "settings";
  settings.url = "app://pages.invalid/settings.html";
  // The window is created on the UI thread, and the test waits there for the result before asking
  // for the close.
  ASSERT_TRUE(shell_.app().run_on_ui_and_wait([&] { return shell_.app().create_window(settings); }));
  ASSERT_TRUE(shell_.page.request_close("settings"));
  shell_.page.flush();
  EXPECT_FALSE(shell_.page.window("settings"));
  // The match is on the full list, so a second release for the same window would fail as surely as
  // none.
  EXPECT_THAT(shell_.log->calls_starting("bridge.release"), ElementsAre("bridge.release_bridge_watcher"));
}

// Emits the shell's events against one running application, then checks what each seam recorded.
// The update-accept event is left out because it would end the run; the close tests cover it.
TEST(ListenerTest, EachShellEventReachesItsSeam) {
  orlix::testing::TempFolder dir;
  ShellHarness shell;
  // A real path in a temporary folder lets the test read the settings back from disk at the end.
  shell.fakes.host->settings_path = dir.path() + "/desktop.json";
  ASSERT_TRUE(shell.start());
  auto app = shell.app();
  // Gives the forget-token event something to clear; with no address set, the checks for an empty
  // baseUrl would prove nothing.
  app.state<Shell>()->settings().update([](shell::DesktopSettings& s) { s.baseUrl = "https://bridge.example"; });

  for (auto event : {kSignInCancelledEvent, kBridgeToggleEvent, kForgetTokenEvent, kSendCensusRequestEvent,
                     kUpdateDeferEvent, kDownloadDesktopEvent})
    ASSERT_TRUE(app.emit(event, nullptr));
  ASSERT_TRUE(app.emit(kSendRunEvent, fw::Json{{"dryRun", true}}));  // no `tool`: dropped
  ASSERT_TRUE(app.emit(kSendRunEvent, fw::Json{{"tool", "beams"}}));
  ASSERT_TRUE(app.emit(kUpdateCheckEvent, nullptr));
  ASSERT_TRUE(app.emit(fw::kNewLinkEvent, fw::Json::array({"orlix://auth/callback?code=1"})));
  ASSERT_TRUE(app.emit(fw::kNewLinkEvent, fw::Json{{"url", "orlix://auth/callback"}}));  // not a list
  shell.page.flush();
  // The send runs on its own thread, so flushing the page does not wait for it.
  ASSERT_TRUE(shell.log->wait_for([&] { return shell.log->contains("bridge.run_send \"beams\""); }));
  // Two checks are expected: one started by set-up and one by the event.
  ASSERT_TRUE(shell.log->wait_for([&] { return shell.log->calls_starting("updates.run_update_check").size() == 2; }));
  // Forgetting runs on the blocking pool; its last step sends the status.
  ASSERT_TRUE(shell.log->wait_for([&] { return shell.log->contains("bridge.emit_token_state"); }));

  EXPECT_TRUE(shell.log->contains("windows.return_main_to /sign-in"));
  EXPECT_TRUE(shell.log->contains("bridge.toggle_bridge"));
  EXPECT_THAT(shell.log->calls_starting("bridge.forget"), ElementsAre("bridge.forget_bridge_token"));
  EXPECT_THAT(shell.log->calls_starting("bridge.emit_token_state"), ElementsAre("bridge.emit_token_state"));
  // Exactly one run: the request without `tool` left no entry.
  EXPECT_THAT(shell.log->calls_starting("bridge.run_send"), ElementsAre("bridge.run_send \"beams\""));
  EXPECT_TRUE(shell.log->contains("bridge.spawn_census"));
  EXPECT_TRUE(shell.log->contains("windows.close_update_window"));
  EXPECT_THAT(shell.log->calls_starting("windows.open_sign_in_callback"),
              ElementsAre("windows.open_sign_in_callback orlix://auth/callback?code=1"));
  EXPECT_THAT(shell.launcher->launched(), ElementsAre(std::string(kDownloadPageAddress)));
  // Forgetting the token cleared the base address in memory and on disk,
  // even though the credential store refused.
  EXPECT_FALSE(app.state<Shell>()->settings().snapshot()->baseUrl);
  // Loads the file afresh instead of asking the store, so a change made only in memory would fail
  // here.
  EXPECT_EQ(shell::load_desktop_settings(platform::system_files(), dir.path() + "/desktop.json").baseUrl,
            std::nullopt);
  // The sign-in page went back to the web application's sign-in.
  EXPECT_EQ(shell.page.window("main")->url, "https://app.orlix.example/sign-in");
}

}  // namespace
}  // namespace orlix::app
