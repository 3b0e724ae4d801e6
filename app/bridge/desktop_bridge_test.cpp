// The desktop program's bridge on the headless backend, against the fake
// sidecar: the pages' commands and events, the tray refresh, the token and
// the quit path. Each test runs in a process of its own (CTest), so the
// fake's scenario variables set here reach only its children.
#include "app/bridge/desktop_bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "app/shell/quit.hpp"
#include "app/shell/shell_listeners.hpp"
#include "app/shell/shell_state.hpp"
#include "app/testing/shell_harness.hpp"
#include "core/bridge_tool/send_request.hpp"
#include "core/bridge_tool/token_status.hpp"
#include "platform/memory_credential_store.hpp"
#include "testing/forwarding_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::app {
namespace {

using ::testing::ElementsAre;
using Json = nlohmann::ordered_json;

// Every emission of the named events, as the program sent them; waits end
// on arrival (the bound is a failure limit, not a pace).
class EventRecorder {
 public:
  // Only events emitted after this call are recorded. ASSERT_TRUE returns from this helper alone,
  // so a failed registration leaves the later names unheard while the test goes on.
  void listen(const fw::AppHandle& app, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
      ASSERT_TRUE(app.listen(name, [this](const fw::Event& e) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(e.name, Json::parse(e.payload_json));
        arrived_.notify_all();
      }));
    }
  }
  // Returns a copy in order of arrival, so a test can index it while further events come in.
  std::vector<Json> of(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& [event, payload] : events_)
      if (event == name) out.push_back(payload);
    return out;
  }
  // Counts everything recorded since listen, not since the previous wait: a test that has seen two
  // reports and expects two more waits for 4. Events that have already arrived satisfy it at once;
  // false means the bound ran out.
  bool wait_for(std::string_view name, std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
      std::size_t n = 0;
      for (const auto& entry : events_) n += entry.first == name ? 1 : 0;
      return n >= count;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Member order matters: ordered_json compares objects as sequences, so line, detail, link, on must
// match the order the program writes.
Json state_payload(std::string line, bool on) {
  return Json{{"line", std::move(line)}, {"detail", nullptr}, {"link", nullptr}, {"on", on}};
}

// The constructor prepares folders and variables, and SetUp builds and starts the program. The
// split lets a derived constructor change files_ before the bridge takes it.
class DesktopBridgeTest : public ::testing::Test {
 protected:
  explicit DesktopBridgeTest(bool installed = true) {
    ::setenv("FAKE_BRIDGE_LOG", (dir_.path() + "/fake.log").c_str(), 1);
    if (installed) {
      // SetUp answers XDG_DATA_HOME with this "xdg" folder, so creating the class key folder below
      // it is what makes STAAD.Pro count as installed.
      std::filesystem::create_directories(dir_.path() +
                                          "/xdg/com.orlix.desktop/classes/StaadPro.OpenSTAAD/CLSID");
    }
    // Data and settings go into the temporary folder, so a test leaves the user's own files alone.
    shell_.fakes.host->data_folder = dir_.path() + "/data";
    shell_.fakes.host->settings_path = dir_.path() + "/desktop.json";
  }

  void SetUp() override {
    const std::string xdg = dir_.path() + "/xdg";
    const std::string none = dir_.path() + "/none";
    bridge_ = make_desktop_bridge({
        .windows = [windows = shell_.fakes.windows] { return windows; },
        .host = shell_.fakes.host,
        .credentials = &keyring_,
        .bridge_program = std::string(ORLIX_FAKE_STAAD_BRIDGE),
        .job_host_program = std::string(ORLIX_JOB_HOST),
        .env = [xdg, none](std::string_view name) -> std::optional<std::string> {
          if (name == "XDG_DATA_HOME") return xdg;
          // Points at a folder that the fixture never creates, so a real installation on the test
          // machine cannot count as installed.
          if (name == "XDG_DATA_DIRS") return none;
          // getenv needs a terminated string, which a string_view does not promise; hence the
          // copy.
          const char* value = std::getenv(std::string(name).c_str());
          return value ? std::optional<std::string>(value) : std::nullopt;
        },
        .files = files_,
    });
    // The seam has to be in the options before start, and the listeners need the running
    // application, so this order is fixed.
    shell_.options.bridge = bridge_;
    ASSERT_TRUE(shell_.start());
    recorder_.listen(shell_.app(), {"shell://bridge-state", "shell://token-state", "shell://send-report",
                                    "shell://send-tools"});
  }

  Json invoke(std::string_view command, std::string_view args) {
    auto reply = shell_.page.invoke("main", command, args);
    // EXPECT is used because ASSERT cannot return from a function with a result. A failed call is
    // recorded here, and a missing reply comes back as a null Json.
    EXPECT_TRUE(reply && reply->ok) << (reply ? reply->json : reply.error().message);
    return reply ? Json::parse(reply->json) : Json();
  }

  void open_settings_window() {
    fw::WindowOptions settings;
    settings.label = "settings";
    settings.url = "app://pages.invalid/settings.html";
    // Waiting for the UI thread means the window exists when this returns, before a test emits
    // from it or expects a report sent to it.
    ASSERT_TRUE(shell_.app().run_on_ui_and_wait([&] { return shell_.app().create_window(settings); }));
  }

  int fake_pid() {
    std::ifstream log(dir_.path() + "/fake.log");
    std::string word;
    int pid = 0;
    log >> word >> pid;
    // A missing log or another first word gives 0. The caller must reject that before using kill,
    // where pid 0 means the caller's whole process group.
    return word == "pid" ? pid : 0;
  }

  orlix::testing::TempFolder dir_;
  // Declared before shell_ and bridge_, and so destroyed after them: the bridge holds a pointer to
  // this store.
  platform::MemoryCredentialStore keyring_;
  platform::Files* files_ = &platform::system_files();
  testing::ShellHarness shell_;
  std::shared_ptr<Bridge> bridge_;
  EventRecorder recorder_;
};

TEST_F(DesktopBridgeTest, TurnedOnByThePageItConnectsListsCallsAndTheQuitPathLeavesNoSidecar) {
  const Json answer = invoke("desktop_settings", R"({"request":{"operation":"set_enabled","enabled":true}})");
  EXPECT_EQ(answer["enabled"], true);
  EXPECT_EQ(answer["available"], true);
  // The reply to set_enabled does not stand for a finished connection, so the test waits for the
  // second state, which is the connected one.
  ASSERT_TRUE(recorder_.wait_for("shell://bridge-state", 2));
  EXPECT_THAT(recorder_.of("shell://bridge-state"),
              ElementsAre(state_payload("Starting\u2026", true),
                          state_payload("Connected \u00B7 frame.std \u00B7 2024", true)));
  // One tray refresh belongs to each of the two published states. They are logged apart from the
  // events, so they need a wait of their own.
  ASSERT_TRUE(shell_.log->wait_for([&] {
    return shell_.log->calls_starting("windows.refresh_tray_menu").size() == 2;
  }));
  auto app = shell_.app();
  EXPECT_EQ(bridge_->bridge_view(app),
            (BridgeView{.on = true, .line = "Connected \u00B7 frame.std \u00B7 2024", .detail = {}, .link = {}}));
  // The same wish again changes nothing and says so to nobody.
  EXPECT_EQ(invoke("desktop_settings", R"({"request":{"operation":"get_state"}})"),
            (Json{{"enabled", true},
                  {"available", true},
                  {"line", "Connected \u00B7 frame.std \u00B7 2024"},
                  {"detail", nullptr}}));

  const Json listing = invoke("desktop_call_bridge_tool", "{}");
  EXPECT_EQ(listing["bridge"], "on");
  ASSERT_FALSE(listing["tools"].empty());
  EXPECT_EQ(listing["tools"][0]["name"], "get_model_info");
  const Json call = invoke("desktop_call_bridge_tool", R"({"tool":"read_nodes","arguments":{"b":1,"a":2}})");
  EXPECT_EQ(call["ok"], true);
  // The fake sends the arguments back as text. As ordered_json compares in sequence, this also
  // shows that "b" stays ahead of "a" on the way through.
  EXPECT_EQ(Json::parse(call["text"].get<std::string>()), Json::parse(R"({"b":1,"a":2})"));

  const int pid = fake_pid();
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and only tests that the process exists, which gives the later check
  // after quitting its meaning.
  ASSERT_EQ(::kill(pid, 0), 0);
  ASSERT_TRUE(app.emit(kUpdateAcceptEvent, nullptr));  // the quit path
  EXPECT_EQ(shell_.run->wait(), kQuitExitCode);
  // Stopped and reaped: the pid names nothing any more.
  EXPECT_EQ(::kill(pid, 0), -1);
  // Still the two from the start: quitting stops the bridge without publishing an off state.
  EXPECT_EQ(recorder_.of("shell://bridge-state").size(), 2u);
}

TEST_F(DesktopBridgeTest, AnOffBridgeNeverWritesToASidecar) {
  // The two off answers differ in shape: a listing comes back empty with a reason, while a named
  // tool gets a failed call carrying the same sentence.
  EXPECT_EQ(invoke("desktop_call_bridge_tool", "{}"),
            (Json{{"bridge", "off"},
                  {"tools", Json::array()},
                  {"reason", "The STAAD bridge is off. Turn it on in Orlix Desktop settings."}}));
  EXPECT_EQ(invoke("desktop_call_bridge_tool", R"({"tool":"read_nodes"})"),
            (Json{{"ok", false}, {"text", "The STAAD bridge is off. Turn it on in Orlix Desktop settings."}}));
  // The fake logs its pid when it runs, so a missing log means it was never started.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/fake.log"));
}

TEST_F(DesktopBridgeTest, TheTokenIsStoredShownAndForgottenOffTheUiThread) {
  // Both values carry outer blanks on purpose: "  tok  " must reach the keyring as "tok", and the
  // address must reach the settings without its spaces.
  EXPECT_EQ(invoke("desktop_store_bridge_token", R"({"token":"  tok  ","baseUrl":" https://orlix.example "})"),
            Json(nullptr));
  ASSERT_TRUE(recorder_.wait_for("shell://token-state", 1));
  EXPECT_EQ(recorder_.of("shell://token-state")[0],
            (Json{{"line", "A token for this machine is stored in the system keyring"}, {"canForget", true}}));
  EXPECT_EQ(keyring_.secret(*platform::credential_entry("Orlix Desktop", "staad-bridge")), "tok");
  EXPECT_EQ(shell_.app().state<Shell>()->settings().snapshot()->baseUrl, "https://orlix.example");
  EXPECT_EQ(bridge_->token_state().line, "A token for this machine is stored in the system keyring");

  keyring_.fail(platform::CredentialOp::remove, platform::keyring_locked());
  // Starts as true so that the check below also fails if the hook never runs. It is atomic because
  // the hook runs on another thread than the test.
  std::atomic<bool> forgot_on_ui = true;
  keyring_.before(platform::CredentialOp::remove, [&] { forgot_on_ui = shell_.app().on_ui_thread(); });
  open_settings_window();
  auto forget = shell_.page.page_emit("settings", "shell://forget-token");
  ASSERT_TRUE(forget && forget->ok);
  // The count includes the event from storing, so the one from forgetting is the second.
  ASSERT_TRUE(recorder_.wait_for("shell://token-state", 2));
  EXPECT_FALSE(forgot_on_ui);
  // The deletion failed: the base address goes anyway, the status tells.
  EXPECT_EQ(shell_.app().state<Shell>()->settings().snapshot()->baseUrl, std::nullopt);
  // The token is still in the keyring after the failed deletion, and the event is built from a
  // fresh look at the store.
  EXPECT_EQ(recorder_.of("shell://token-state")[1]["canForget"], true);
}

TEST_F(DesktopBridgeTest, SendRunsFromTheSettingsWindowGetCredentialsOnlyWhereNeeded) {
  open_settings_window();
  ::setenv("FAKE_BRIDGE_EXIT", "3", 1);
  ::setenv("VORNA_ACCESS_TOKEN", "inherited", 1);
  ASSERT_TRUE(
      shell_.page.page_emit("settings", "shell://send-run",
                            R"({"tool":"read_nodes","dryRun":true,"name":" N ","selectors":{"nodes":" 1 2 "}})"));
  ASSERT_TRUE(recorder_.wait_for("shell://send-report", 1));
  Json report = recorder_.of("shell://send-report")[0];
  // The fake's exit status, set to 3 above, arrives unchanged as the report's code.
  EXPECT_EQ(report["code"], 3);
  EXPECT_EQ(report["dryRun"], true);
  Json printed = Json::parse(report["text"].get<std::string>());
  // Outer blanks are trimmed and inner ones kept: " N " becomes "N", and " 1 2 " becomes the
  // single argument "1 2". Without a documentId the subcommand is "send".
  EXPECT_EQ(printed["arguments"],
            Json::parse(R"(["send","read_nodes","--nodes","1 2","--name","N","--dry-run"])"));
  // The variable was set in this process above, so its absence shows that a dry run removes an
  // inherited token and does not merely refrain from adding one.
  EXPECT_FALSE(printed["environment"].contains("VORNA_ACCESS_TOKEN"));
  EXPECT_TRUE(printed["environment"].contains("STAAD_BRIDGE_GEN_DIR"));

  // A refresh needs the token; none is stored.
  ASSERT_TRUE(shell_.page.page_emit("settings", "shell://send-run",
                                    R"({"tool":"read_nodes","documentId":"d1"})"));
  ASSERT_TRUE(recorder_.wait_for("shell://send-report", 2));
  // Code 2 cannot come from the fake, which still exits with 3, so the refusal was made before any
  // process was started.
  EXPECT_EQ(recorder_.of("shell://send-report")[1],
            (Json{{"code", 2}, {"text", std::string(bridge_tool::kNeedsCredentialsText)}, {"dryRun", false}}));

  // With a token and a deployment, two runs side by side both report.
  keyring_.put(*platform::credential_entry("Orlix Desktop", "staad-bridge"), "secret-token");
  set_bridge_base_url(shell_.app(), "https://orlix.example");
  ASSERT_TRUE(shell_.page.page_emit("settings", "shell://send-run",
                                    R"({"tool":"read_nodes","documentId":"d1"})"));
  ASSERT_TRUE(shell_.page.page_emit("settings", "shell://send-run",
                                    R"({"tool":"read_supports","documentId":"d2"})"));
  ASSERT_TRUE(recorder_.wait_for("shell://send-report", 4));
  std::vector<Json> arguments;
  // Reports 0 and 1 belong to the earlier runs; the two side-by-side runs are at 2 and 3.
  for (std::size_t i = 2; i < 4; ++i) {
    report = recorder_.of("shell://send-report")[i];
    printed = Json::parse(report["text"].get<std::string>());
    // The stored token takes the place of the "inherited" value that is still set in this process.
    EXPECT_EQ(printed["environment"]["VORNA_ACCESS_TOKEN"], "secret-token");
    EXPECT_EQ(printed["environment"]["VORNA_BASE_URL"], "https://orlix.example");
    arguments.push_back(printed["arguments"]);
  }
  // Either run may finish first, so the order of the reports is left open. A documentId turns the
  // subcommand into "refresh".
  EXPECT_THAT(arguments,
              ::testing::UnorderedElementsAre(Json::parse(R"(["refresh","read_nodes","--document","d1"])"),
                                              Json::parse(R"(["refresh","read_supports","--document","d2"])")));
}

// Files whose look at the class key waits until the test lets it go.
class HeldClassKey final : public orlix::testing::ForwardingFiles {
 public:
  using ForwardingFiles::ForwardingFiles;
  platform::OsResult<platform::FileStat> stat_at(int dir, const std::string& path,
                                                 platform::Follow follow) override {
    if (path.find("StaadPro.OpenSTAAD") != std::string::npos) {
      std::unique_lock lock(mutex_);
      reached_ = true;
      changed_.notify_all();
      // Waiting gives up the mutex, so wait_reached and release can take it. There is no time
      // limit: a caller stays here until release. Since released_ is never reset, later looks at
      // the key pass straight through.
      changed_.wait(lock, [&] { return released_; });
    }
    return ForwardingFiles::stat_at(dir, path, follow);
  }
  bool wait_reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return reached_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

class HeldStartTest : public DesktopBridgeTest {
 protected:
  // Runs before SetUp, so the bridge is built with the held files.
  HeldStartTest() { files_ = &held_; }
  // Lets a held thread go even when a failed assertion ended the test before its own release.
  ~HeldStartTest() override { held_.release(); }
  HeldClassKey held_{platform::system_files()};
};

TEST_F(HeldStartTest, ATrayToggleReturnsAtOnceAndPublishingNeverWaitsForTheUiThread) {
  auto app = shell_.app();
  // The toggle's body stops in the class-key test, under the control lock;
  // the UI thread's call has returned by then.
  ASSERT_TRUE(app.run_on_ui_and_wait([&] { bridge_->toggle_bridge(app); }));
  ASSERT_TRUE(held_.wait_reached());
  // Nothing is published yet: the installed check comes before the first "Starting" state.
  EXPECT_TRUE(recorder_.of("shell://bridge-state").empty());

  // The UI thread stays busy while the bridge starts, connects and publishes.
  std::promise<void> busy;
  std::promise<void> free;
  // A shared_future can be copied, so the callback posted to the UI thread can hold it by value.
  std::shared_future<void> freed = free.get_future().share();
  ASSERT_TRUE(app.run_on_ui([&busy, freed] {
    busy.set_value();
    freed.wait();
  }));
  // The bridge may go on only once the UI thread is really blocked; otherwise it could publish
  // through an idle thread and the test would prove nothing.
  busy.get_future().wait();
  held_.release();
  // Both refreshes must be requested while the UI thread is still blocked, which a publish that
  // waited for it could not achieve. EXPECT lets a timeout go on to the lines that free the thread
  // and check the events.
  EXPECT_TRUE(shell_.log->wait_for([&] {
    return shell_.log->calls_starting("windows.refresh_tray_menu").size() == 2;
  }));
  free.set_value();
  // Events are delivered on the UI thread, so they can be awaited only after it has been freed.
  ASSERT_TRUE(recorder_.wait_for("shell://bridge-state", 2));
  EXPECT_EQ(recorder_.of("shell://bridge-state")[1],
            state_payload("Connected \u00B7 frame.std \u00B7 2024", true));
}

class NotInstalledTest : public DesktopBridgeTest {
 protected:
  NotInstalledTest() : DesktopBridgeTest(/*installed=*/false) {}
};

TEST_F(NotInstalledTest, TurningOnWithoutStaadProLeavesItOffAndQuiet) {
  // The wish is refused without an error: the call succeeds and its answer shows the bridge still
  // off and unavailable.
  EXPECT_EQ(invoke("desktop_settings", R"({"request":{"operation":"set_enabled","enabled":true}})"),
            (Json{{"enabled", false}, {"available", false}, {"line", "Off"}, {"detail", nullptr}}));
  EXPECT_FALSE(bridge_->staad_installed());
  // Absence cannot be waited for, so the page is flushed before the records are checked for being
  // empty.
  shell_.page.flush();
  EXPECT_TRUE(recorder_.of("shell://bridge-state").empty());
  EXPECT_TRUE(shell_.log->calls_starting("windows.refresh_tray_menu").empty());
}

}  // namespace
}  // namespace orlix::app
