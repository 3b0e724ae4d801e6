#pragma once
// Runs an application on the GTK backend for a GUI test. GTK lives on one
// process-wide UI thread: the backend is created, run and destroyed there,
// while the test drives the application through its AppHandle and waits for
// what pages report in an Inbox.
//
// Usage:
//   Inbox inbox;
//   GuiApp app({.pages = pages}, std::move(context), builder_with_setup);
//   ASSERT_TRUE(app.started()) << app.error();
//   auto hello = inbox.wait_for("test://hello");
//   app.stop();
//
// One test thread drives it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app/app.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk/gtk_window.hpp"

namespace orlix::testing_gui {

using Json = nlohmann::json;

// Runs `job` on the one thread GTK is used from in this process (the thread
// every GuiApp and ProgramRun lives on). Returns at once.
void run_on_gui_thread(std::function<void()> job);

// Messages from pages and hooks, by kind, oldest first.
class Inbox {
 public:
  void push(std::string kind, Json value);
  // The first message of `kind` (after `skip` of them) matching `match`, or
  // nullopt after `timeout`.
  std::optional<Json> wait_for(const std::string& kind,
                               std::function<bool(const Json&)> match = nullptr,
                               std::chrono::seconds timeout = std::chrono::seconds(20));
  std::vector<Json> all(const std::string& kind) const;
  // Every message of `kind` once there are at least `count` of them, or
  // what there is after `timeout`.
  std::vector<Json> wait_for_count(const std::string& kind, std::size_t count,
                                   std::chrono::seconds timeout = std::chrono::seconds(20));
  // A native listener that pushes each event's payload under its name.
  fw::EventHandler sink();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> messages_;
};

class GuiApp {
 public:
  using Setup = std::function<base::Result<void>(fw::AppHandle& app)>;
  GuiApp(fw::gtk::GtkBackendOptions options, fw::AppContext context, Setup setup,
         fw::InvokeHandler handler = nullptr, fw::WindowEventHook window_events = nullptr);
  ~GuiApp();
  GuiApp(const GuiApp&) = delete;
  GuiApp& operator=(const GuiApp&) = delete;

  bool started() const { return handle_.has_value(); }
  const std::string& error() const { return error_; }
  fw::AppHandle& handle() { return *handle_; }
  // Ends the application and returns its exit code (its own, when it had
  // ended by itself). The application and its backend are destroyed on the
  // UI thread, whatever the timing.
  int stop(int code = 0);
  // For tests of this helper: runs on the test thread inside stop(), after
  // the exit is asked for and before the test's reference is let go.
  void set_stop_pause(std::function<void()> pause) { stop_pause_ = std::move(pause); }
  // Runs `fn` with the GTK window labelled `label` on the UI thread.
  base::Result<void> with_gtk(std::string_view label,
                              std::function<void(fw::gtk::GtkWebWindow&)> fn);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool finished_ = false;
  int exit_code_ = -1;
  std::optional<fw::AppHandle> handle_;  // the test's; the UI thread waits for it to be empty
  std::string error_;
  std::function<void()> stop_pause_;
};

}  // namespace orlix::testing_gui
