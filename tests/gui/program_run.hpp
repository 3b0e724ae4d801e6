#pragma once
// The assembled program in-process for a GUI test: run_app with the GTK
// backend (wrapped with the GTK tray, as the program does), the program's
// own pages, the seams the test hands in, a recording url launcher, scripted
// dialogs (or, with real_dialogs, the GTK dialogs the program uses, for the
// test to answer on screen) and a single-instance channel under an id and
// environment of the test's choosing. It runs on the process's one GTK thread; the test waits
// for the main window and drives the application through its handle.
//
// Every window the backend creates is traced: its first address goes to the
// inbox as "window-created" {label, url}, each committed main-frame address
// as "committed" {label, url}, each address its web view put to the
// navigation hooks as "navigation" {label, url, allowed, by_app} (by_app:
// the window's own navigate() asked for it), and each request of a page for
// a new window as "new-window" {label, url, dealt_with}. Each address handed
// to the recording launcher goes there as "launched" {url}.
//
// Usage:
//   ProgramRun program({.origin = server.origin(), .seams = seams});
//   ASSERT_TRUE(program.started()) << program.error();
//   program.inbox.wait_for("committed", ...);
//   EXPECT_EQ(program.stop(), 0);      // or program.wait(60s) when it quits by itself
//
// One test thread drives it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/seams/seams.hpp"
#include "framework/app/app.hpp"
#include "framework/gtk/gtk_window.hpp"
#include "framework/gtk_plugins/gtk_tray.hpp"
#include "framework/headless/headless_plugins.hpp"
#include "platform/folders.hpp"
#include "tests/gui/gui_app.hpp"

namespace orlix::testing_gui {

struct ProgramRunOptions {
  std::string origin{};
  std::vector<std::string> argv{"orlix_desktop"};
  std::string working_folder = "/";
  // The single-instance channel's id and the environment it finds its folder in.
  std::string app_id = "org.orlix.gui-test";
  platform::EnvironmentLookup env{};
  // The channel's listener thread, once a later start has been passed on to
  // the program and before its UI thread's answer is waited for.
  std::function<void()> after_hand_over_passed_on{};
  app::Seams seams{};
  // The program's GTK dialogs in place of the scripted ones.
  bool real_dialogs = false;
  // The updater's builder (a scripted updater when empty) and the context's
  // `updater` entry in place of the build's (its own key and feed).
  fw::UpdaterBuilder updater{};
  std::optional<nlohmann::ordered_json> updater_settings{};
  // UI thread, once set-up is done and before started() holds: a listener
  // registered here hears everything the program sends after set-up.
  std::function<void(fw::AppHandle&)> on_started{};
  // The program's resources (the tray icon); the test program's folder when
  // absent.
  std::optional<std::string> resource_folder{};
};

class ProgramRun {
 public:
  explicit ProgramRun(ProgramRunOptions options);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // True once set-up has run to its end (the main window is built).
  bool started() const { return handle_.has_value(); }
  // Why it did not start: what run_app wrote and its exit code.
  const std::string& error() const { return error_; }
  fw::AppHandle& handle() { return *handle_; }
  // Ends the program and returns run_app's exit code. The application and
  // its backend are destroyed on the GTK thread, whatever the timing.
  int stop(int code = 0);
  // For tests of this helper: runs on the test thread inside stop(), after
  // the exit is asked for and before the test's reference is let go.
  void set_stop_pause(std::function<void()> pause) { stop_pause_ = std::move(pause); }
  // Lets go of the handle and waits for the program to end by itself;
  // run_app's exit code, or nothing (and the program ended) when it runs on
  // after `limit`.
  std::optional<int> wait(std::chrono::seconds limit);
  base::Result<void> with_gtk(std::string_view label, std::function<void(fw::gtk::GtkWebWindow&)> fn);
  // Runs `fn` on the UI thread with the GTK tray icon made for `id`.
  base::Result<void> with_tray(std::string_view id, std::function<void(fw::gtk_plugins::GtkTray&)> fn);

  Inbox inbox;
  std::shared_ptr<fw::RecordingLauncher> launcher = std::make_shared<fw::RecordingLauncher>();
  std::shared_ptr<fw::ScriptedDialogs> dialogs = std::make_shared<fw::ScriptedDialogs>();

 private:
  void on_started(fw::AppHandle& app);
  // Lets go of the test's handle and waits for the GTK thread to end the run.
  int release_and_wait();

  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool returned_ = false;  // run_app has returned
  bool finished_ = false;
  int exit_code_ = -1;
  std::optional<fw::AppHandle> handle_;     // the test's
  std::optional<fw::AppHandle> ui_keep_;    // dropped on the GTK thread, last
  // UI thread: the GTK tray the backend made for an id, or nullptr.
  std::function<fw::gtk_plugins::GtkTray*(const std::string&)> find_tray_;
  std::string error_;
  std::function<void()> stop_pause_;
};

}  // namespace orlix::testing_gui
