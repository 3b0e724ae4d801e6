// The update check and the install on quit, on the headless shell: the real
// Updates among recorded seams, the framework's updater scripted.
#include "app/updates/shell_updates.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/shell/quit.hpp"
#include "app/shell/shell_listeners.hpp"
#include "app/shell/shell_state.hpp"
#include "app/testing/shell_harness.hpp"
#include "testing/captured_stream.hpp"

namespace orlix::app {
namespace {

using ::testing::ElementsAre;
using testing::ShellHarness;
using update::UpdateStatus;

// Written out in full instead of being taken from update_status_line, so a change of wording there
// fails the not-configured test.
constexpr std::string_view kNotConfiguredLine =
    "Automatic updates are not configured for this build. Check the download page for a newer installer.";
// Serves twice: as the status line that an offered 9.9.9 produces and as the title of the update
// card.
constexpr std::string_view kReadyLine = "Orlix Desktop 9.9.9 is ready";

// Goes through update_status_line with 0.2.3, the same current version that offering() reports, so
// the tests using it check where the line arrives and not how it is worded.
std::string failed_line(std::string_view error) {
  return update::update_status_line(UpdateStatus::failed(std::string(error)), "0.2.3");
}

// What a build with a key carries; the scripted updater ignores the values.
Json usable_settings() {
  return Json{{"pubkey", "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"},
              {"endpoints", Json::array({"https://releases.example/latest.json"})}};
}

using Script = std::function<void(fw::ScriptedUpdater&)>;

// The script keeps its own copy of the version, because it runs later, inside start(). It sets the
// offer and no failure; tests that need a failing step set that themselves.
Script offering(std::string version) {
  return [version](fw::ScriptedUpdater& updater) {
    updater.offer = fw::UpdateInfo{.version = version, .current_version = "0.2.3"};
  };
}

// Runs one shell at a time and lets a test start over: start() drops the previous shell and builds
// a new one, so a loop over cases gets a fresh log, updater and stream for each case.
class UpdatesTest : public ::testing::Test {
 protected:
  // Starts the shell with `settings` as the updater's configuration and the
  // scripted updater set up by `script`. Every update line is logged as
  // "line <text>" as it is delivered, each error box as "box", and the
  // call returns once the start-up check has ended.
  void start(const Script& script, std::optional<Json> settings = usable_settings()) {
    // The old state and shell go before the stream is replaced, since the shell writes to that
    // stream's file. Destroying the fixture keeps the same order, because members are destroyed in
    // reverse order of declaration.
    state_.reset();
    shell_.reset();
    diagnostics_ = std::make_unique<orlix::testing::CapturedStream>();
    shell_.emplace(testing::HarnessOptions{
        .diagnostics = diagnostics_->file(),
        .updater_settings = std::move(settings),
        .on_started =
            [this](fw::AppHandle& app) {
              // Registered before the start-up check can report: its emit is
              // delivered by the UI loop, which is busy here.
              ASSERT_TRUE(app.listen(kUpdateLineEvent, [this](const fw::Event& e) {
                log().add("line " + Json::parse(e.payload_json).get<std::string>());
              }));
            },
    });
    // The updater has to be scripted and the real seam put in place before start(), because the
    // start-up check already uses both.
    if (script) script(*shell_->updater);
    shell_->dialogs->on_request = [this](const fw::ScriptedDialogs::Request&) { log().add("box"); };
    shell_->dialogs->script_message(fw::MessageAnswer::ok);
    shell_->seams.updates =
        shell_updates({.windows = shell_->seams.windows, .diagnostics = diagnostics_->file()});
    ASSERT_TRUE(shell_->start());
    state_ = app().state<Shell>();  // readable after the run, too
    // The check runs off this thread, so the log is waited on. A result is stored before its line
    // is sent, so once a line is logged, stored() below already gives this check's result.
    ASSERT_TRUE(log().wait_for([&] { return !lines().empty(); }));
    // The card is asked for after the line is sent: the check has ended
    // only once that has happened too.
    if (stored().kind == UpdateStatus::Kind::available) {
      ASSERT_TRUE(log().wait_for([&] { return log().contains("windows.open_update_window " + stored().text); }));
    }
  }

  testing::CallLog& log() { return *shell_->log; }
  fw::AppHandle app() { return shell_->app(); }
  std::vector<std::string> lines() { return log().calls_starting("line "); }
  // The first star takes the guard out of lock()'s result without checking it, the second reaches
  // the status. The guard is a temporary, so the lock is held just for this copy.
  UpdateStatus stored() { return **state_->update_status().lock(); }
  void store(UpdateStatus status) { **state_->update_status().lock() = std::move(status); }

  // A Settings window (and the card, when open) listening to the line.
  void listen_in_settings() {
    // The start-up line has gone out before these pages subscribe, so delivered() starts with
    // whatever is sent next. The card subscribes too, so that an empty list for it proves the line
    // was not addressed to it, not merely that it was not listening.
    ASSERT_TRUE(app().run_on_ui_and_wait([&] {
      return app().create_window({.label = "settings", .url = "app://pages.invalid/settings.html"});
    }));
    ASSERT_TRUE(shell_->page.page_listen("settings", kUpdateLineEvent));
    if (shell_->page.window("update")) {
      ASSERT_TRUE(shell_->page.page_listen("update", kUpdateLineEvent));
    }
  }
  // What reached one window's page, in order. lines() is different: it reads the application-wide
  // listener set up in start() and says nothing about which window was addressed.
  std::vector<std::string> delivered(std::string_view label) {
    std::vector<std::string> texts;
    for (const auto& e : shell_->backend->delivered_events(label)) {
      if (e.name == kUpdateLineEvent) texts.push_back(Json::parse(e.payload_json).get<std::string>());
    }
    return texts;
  }
  // Earlier lines stay in the log, so the wait is for one more than before. With one line from
  // start-up, it ends at the second. The flush lets the pages catch up before delivered() is read;
  // a request for the card may still be on its way.
  void check_again() {
    const std::size_t before = lines().size();
    ASSERT_TRUE(app().emit(kUpdateCheckEvent, nullptr));
    ASSERT_TRUE(log().wait_for([&] { return lines().size() > before; }));
    shell_->page.flush();
  }
  // Quits by way of the accept event and returns the exit code once the run has ended. EXPECT is
  // used because a fatal ASSERT cannot stand in a function that returns a value.
  int quit() {
    EXPECT_TRUE(app().emit(kUpdateAcceptEvent, nullptr));
    return shell_->run->wait();
  }
  // Index of the first exact match. A call that was never logged gives the size of the log, which
  // is greater than any index, so "a before b" would also hold with b missing; the tests assert
  // that b is there first.
  std::ptrdiff_t position(std::string_view call) {
    const auto calls = log().calls();
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  }

  std::unique_ptr<orlix::testing::CapturedStream> diagnostics_;  // outlives the shell that writes to it
  std::optional<ShellHarness> shell_;
  std::shared_ptr<Shell> state_;
};

// The updater has an offer ready, so zero builds and no card show that the missing settings alone
// stopped the check.
TEST_F(UpdatesTest, TheShippedConfigurationIsNotConfiguredAndBuildsNothing) {
  start(offering("9.9.9"), std::nullopt);
  EXPECT_EQ(stored(), UpdateStatus::not_configured());
  listen_in_settings();
  check_again();
  // Two lines were logged, one at start-up and one from check_again(), but Settings was listening
  // for the second alone.
  EXPECT_THAT(lines(),
              ElementsAre("line " + std::string(kNotConfiguredLine), "line " + std::string(kNotConfiguredLine)));
  EXPECT_THAT(delivered("settings"), ElementsAre(kNotConfiguredLine));
  EXPECT_EQ(shell_->updater->builds(), 0);
  EXPECT_TRUE(log().calls_starting("windows.open_update_window").empty());
}

TEST_F(UpdatesTest, EachCheckStoresWhatItFoundAndSendsItsLine) {
  struct Case {
    std::string name;
    Script script;
    UpdateStatus want;
  };
  // The empty script leaves the updater without an offer, which gives UpToDate. The failing cases
  // do carry an offer, so a failure that was ignored would show up as Available and not pass for
  // another harmless status.
  const Case cases[] = {
      {"nothing newer", {}, UpdateStatus::up_to_date()},
      {"no build",
       [](fw::ScriptedUpdater& u) {
         u.offer = fw::UpdateInfo{.version = "9.9.9"};
         u.build_failure = "the update key does not read as a minisign public key";
       },
       UpdateStatus::failed("the update key does not read as a minisign public key")},
      {"feed error",
       [](fw::ScriptedUpdater& u) {
         u.offer = fw::UpdateInfo{.version = "9.9.9"};
         u.check_failure = "the release feed answered HTTP 500";
       },
       UpdateStatus::failed("the release feed answered HTTP 500")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.script);
    EXPECT_EQ(stored(), c.want);
    EXPECT_THAT(lines(), ElementsAre("line " + update::update_status_line(c.want, "0.2.3")));
    EXPECT_TRUE(log().calls_starting("windows.open_update_window").empty());
  }
}

// The second check finds the same version while the card from start-up is still open.
TEST_F(UpdatesTest, ANewerVersionIsStoredItsLineGoesToSettingsOnlyAndTheCardOpensOnce) {
  start(offering("9.9.9"));
  EXPECT_EQ(stored(), UpdateStatus::available("9.9.9"));
  ASSERT_TRUE(shell_->page.window("update"));
  EXPECT_EQ(shell_->page.window("update")->title, kReadyLine);

  listen_in_settings();
  check_again();
  EXPECT_THAT(delivered("settings"), ElementsAre(kReadyLine));
  // This says something because listen_in_settings() subscribed the card as well: it was open and
  // listening, and still got nothing.
  EXPECT_TRUE(delivered("update").empty());
  // Each check asks for the card; the one already open stays the only one.
  ASSERT_TRUE(log().wait_for([&] { return log().calls_starting("windows.open_update_window").size() == 2; }));
  EXPECT_THAT(log().calls_starting("windows.open_update_window"),
              ElementsAre("windows.open_update_window 9.9.9", "windows.open_update_window 9.9.9"));
  EXPECT_EQ(shell_->updater->builds(), 2);
}

// The start-up check finds nothing and stores UpToDate; the lock is poisoned after that, and then
// a version is offered. The line must still announce it, although the status can no longer be
// written.
TEST_F(UpdatesTest, WithTheStatusLockPoisonedTheLineIsSentAndNothingIsStored) {
  start({});
  {
    // The braces matter: the guard has to be released before check_again(), whose check takes the
    // same lock.
    auto held = state_->update_status().lock();
    ASSERT_TRUE(held);
    held->poison();
  }
  shell_->updater->offer = fw::UpdateInfo{.version = "9.9.9"};
  check_again();
  EXPECT_EQ(lines().back(), "line " + std::string(kReadyLine));
  // What quitting reads is not Available: the program ends without an install.
  EXPECT_EQ(quit(), 0);
  EXPECT_TRUE(shell_->updater->downloaded().empty());
  // One build at start-up and one for the second check, so the quit added none.
  EXPECT_EQ(shell_->updater->builds(), 2);
}

// The feed offers 9.9.9 throughout, and start() leaves Available stored; store() then overwrites
// it. The quit must go by the stored status and not by what the feed would answer.
TEST_F(UpdatesTest, QuittingInAnyStatusButAvailableStopsEverythingInOrderAndExits) {
  for (const UpdateStatus& status :
       {UpdateStatus::not_configured(), UpdateStatus::up_to_date(), UpdateStatus::checking(),
        UpdateStatus::failed("the release feed answered HTTP 500")}) {
    SCOPED_TRACE(update::update_status_line(status, "0.2.3"));
    start(offering("9.9.9"));
    store(status);
    EXPECT_EQ(quit(), 0);
    // Asserted first because position() gives a missing call the highest value, which would let
    // the comparison below pass.
    ASSERT_TRUE(log().contains("bridge.stop_bridge_quietly"));
    EXPECT_LT(position("services.shutdown_desktop_services"), position("bridge.stop_bridge_quietly"));
    EXPECT_EQ(shell_->updater->builds(), 1);  // the start-up check's only
    EXPECT_TRUE(shell_->updater->downloaded().empty());
  }
}

// The plain successful path: no box and nothing on stderr.
TEST_F(UpdatesTest, QuittingWithAnUpdateInstallsItAndExits) {
  start(offering("9.9.9"));
  EXPECT_EQ(quit(), 0);
  EXPECT_THAT(shell_->updater->installed(), ElementsAre("9.9.9"));
  EXPECT_EQ(shell_->updater->builds(), 2);  // built again, and the feed asked again
  EXPECT_FALSE(log().contains("box"));
  EXPECT_EQ(diagnostics_->text(), "");
}

TEST_F(UpdatesTest, AnUpdateWithdrawnBeforeTheQuitClosesTheCardAndExits) {
  start(offering("9.9.9"));
  ASSERT_TRUE(shell_->page.window("update"));
  // The stored status is still Available, so the quit does go to the feed and learns there that
  // nothing is newer.
  shell_->updater->offer.reset();
  EXPECT_EQ(quit(), 0);
  EXPECT_TRUE(log().contains("windows.close_update_window"));
  EXPECT_FALSE(shell_->page.window("update"));
  EXPECT_TRUE(shell_->updater->downloaded().empty());
  EXPECT_FALSE(log().contains("box"));
}

// One case for each step after a successful build: asking the feed, downloading and starting the
// installer. The failure is set after start(), since the start-up check must first find and store
// the update.
TEST_F(UpdatesTest, AFailedInstallIsShownInSettingsInABoxAndOnStderrThenExits) {
  struct Case {
    std::string error;
    // Names the updater's failure field for the step, so one loop body can set a different field
    // in each case.
    std::optional<std::string> fw::ScriptedUpdater::*step;
  };
  const Case cases[] = {
      {"the release feed answered HTTP 502", &fw::ScriptedUpdater::check_failure},
      {"the installer's signature does not verify", &fw::ScriptedUpdater::download_failure},
      {"cannot start the installer: Permission denied", &fw::ScriptedUpdater::install_failure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    start(offering("9.9.9"));
    listen_in_settings();
    (*shell_->updater).*c.step = c.error;
    // The box comes up once the windows are gone, from a loop that still runs.
    shell_->dialogs->on_request = [this](const fw::ScriptedDialogs::Request&) {
      const auto main = shell_->page.window("main");
      log().add(main && !main->visible ? "box" : "box over a shown main window");
    };
    EXPECT_EQ(quit(), 0);

    const std::string line = failed_line(c.error);
    // A single line: Settings began listening after the start-up check, so the ready line is not
    // among those delivered.
    EXPECT_THAT(delivered("settings"), ElementsAre(line));
    ASSERT_TRUE(log().contains("box"));
    // The line reached the page before the box came up.
    EXPECT_LT(position("line " + line), position("box"));
    const auto requests = shell_->dialogs->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& box = std::get<fw::MessageOptions>(requests.front());
    EXPECT_EQ(box.title, "Orlix Desktop");
    EXPECT_EQ(box.text, line);
    EXPECT_EQ(box.kind, fw::MessageKind::error);
    // Stderr gets the bare error after the prefix, while Settings and the box get the full status
    // line built from it.
    EXPECT_EQ(diagnostics_->text(), "Orlix Desktop: the update was not installed \xE2\x80\x94 " + c.error + "\n");
    EXPECT_EQ(stored(), UpdateStatus::available("9.9.9"));
    EXPECT_TRUE(shell_->updater->installed().empty());
  }
}

// Unlike a feed or download failure, a failed build on quit reaches neither Settings nor a box.
// Settings is made to listen so that its empty list counts as proof.
TEST_F(UpdatesTest, AnUpdaterThatCannotBeBuiltOnQuitOnlyWritesItsLine) {
  start(offering("9.9.9"));
  listen_in_settings();
  shell_->updater->build_failure = "the update key does not read as a minisign public key";
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(diagnostics_->text(),
            "Orlix Desktop: the update was not installed \xE2\x80\x94 the update key does not read as a minisign "
            "public key\n");
  EXPECT_TRUE(delivered("settings").empty());
  EXPECT_TRUE(shell_->dialogs->requests().empty());
  EXPECT_EQ(stored(), UpdateStatus::available("9.9.9"));
}

TEST_F(UpdatesTest, ASecondQuitDuringTheDownloadStartsNothing) {
  start(offering("9.9.9"));
  // Runs in the middle of the install, when the first quit is under way but has not ended the
  // program. The second quit must not shut the services down again or start another install.
  shell_->updater->during_download = [this] {
    fw::AppHandle handle = app();
    quit_app(handle, shell_->seams);
  };
  EXPECT_EQ(quit(), 0);
  EXPECT_THAT(log().calls_starting("services.shutdown"), ElementsAre("services.shutdown_desktop_services"));
  EXPECT_THAT(log().calls_starting("bridge.stop"), ElementsAre("bridge.stop_bridge_quietly"));
  EXPECT_THAT(shell_->updater->installed(), ElementsAre("9.9.9"));
  // The start-up check's build and the one install's; a second install would have made it three.
  EXPECT_EQ(shell_->updater->builds(), 2);
}

TEST_F(UpdatesTest, LaterClosesTheCardAndTheNextQuitStillInstalls) {
  start(offering("9.9.9"));
  // The event is handled asynchronously, so the closing of the card is waited for. Deferring
  // leaves the stored status alone, and that is what lets the quit below install.
  ASSERT_TRUE(app().emit(kUpdateDeferEvent, nullptr));
  ASSERT_TRUE(log().wait_for([&] { return log().contains("windows.close_update_window"); }));
  EXPECT_FALSE(shell_->page.window("update"));
  EXPECT_EQ(stored(), UpdateStatus::available("9.9.9"));
  EXPECT_EQ(quit(), 0);
  EXPECT_THAT(shell_->updater->installed(), ElementsAre("9.9.9"));
}

}  // namespace
}  // namespace orlix::app
