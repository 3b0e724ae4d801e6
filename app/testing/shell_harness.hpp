#pragma once
// app/testing owns the shell's test fixtures: recording stand-ins of every
// seam (recording_seams) and the main application on the headless backend
// (this header), for the tests of app/ and tests/gui.
//
// The main application on the headless backend with every seam recorded:
// the real application context and assembly (main_app_builder), the
// framework's headless plugin stand-ins, and a driver to play the pages.
//
// Usage:
//   ShellHarness shell;
//   ASSERT_TRUE(shell.start());
//   auto reply = shell.page.invoke("main", "desktop_files", R"({"request":{"op":"poll"}})");
//   EXPECT_TRUE(shell.log->wait_for([&] { return shell.log->contains("updates.run_update_check"); }));
//   shell.seams.updates = shell_updates({.windows = shell.seams.windows});   // a real module, before start()
//
// One test thread drives it.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/main_app.hpp"
#include "app/testing/recording_seams.hpp"
#include "framework/headless/headless_driver.hpp"
#include "framework/headless/headless_plugins.hpp"
#include "framework/headless/headless_run.hpp"

namespace orlix::app::testing {

inline constexpr std::string_view kTestOrigin = "https://app.orlix.example";

struct HarnessOptions {
  std::vector<std::string> argv{"orlix"};
  std::string working_folder = "/home/u";
  std::optional<fw::RuntimeOptions> runtime{};
  // Replaces the context's permissions with none: adding the capability fails.
  bool refuse_capability = false;
  std::FILE* diagnostics = stderr;
  // Replaces the context's `updater` entry (the shipped one has no key).
  std::optional<nlohmann::ordered_json> updater_settings{};
  // UI thread, once set-up has succeeded (MainAppParts::on_started).
  std::function<void(fw::AppHandle&)> on_started{};
  // Replaces the recording services (a real module under test).
  std::shared_ptr<Services> services = nullptr;
  // Where the tray icon is looked for; the test program's folder when absent.
  std::optional<std::string> resource_folder{};
  // Replaces the recording bridge (a real module under test).
  std::shared_ptr<Bridge> bridge = nullptr;
};

class ShellHarness {
 public:
  explicit ShellHarness(HarnessOptions options = {});
  ~ShellHarness();

  // Builds and runs; true once set-up has run (whether it succeeded or not).
  bool start();
  fw::AppHandle app() const { return run->handle(); }
  PlatformParts platform() const;

  HarnessOptions options;
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  RecordingSeams fakes{log};
  // What the application runs with: the fakes, unless a test puts a real
  // module in their place before start().
  Seams seams = fakes.seams();
  std::shared_ptr<fw::HeadlessBackend> backend = std::make_shared<fw::HeadlessBackend>();
  fw::HeadlessDriver page{backend};
  std::shared_ptr<fw::FakeInstanceHub> hub = std::make_shared<fw::FakeInstanceHub>();
  std::shared_ptr<fw::ScriptedDialogs> dialogs = std::make_shared<fw::ScriptedDialogs>();
  std::shared_ptr<fw::RecordingLauncher> launcher = std::make_shared<fw::RecordingLauncher>();
  std::shared_ptr<fw::ScriptedUpdater> updater = std::make_shared<fw::ScriptedUpdater>();
  std::optional<fw::HeadlessRun> run;
};

}  // namespace orlix::app::testing
