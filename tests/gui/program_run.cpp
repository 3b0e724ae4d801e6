/*
 * Runs the assembled program on the GTK thread while a test thread drives it, and reports what its
 * windows and launcher do through an inbox. Thin wrappers around the backend, the window sinks and
 * the launcher pass calls on and push a record of those a test waits for. The two threads meet
 * through one mutex, one condition variable and a few flags: ready_ ends the constructor's wait,
 * returned_ says that run_app is over, an empty handle_ lets the GTK thread tear down, and
 * finished_ lets the test thread leave.
 */
#include "tests/gui/program_run.hpp"

#include <stdio.h>
#include <stdlib.h>

#include <map>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/pages/program_pages.hpp"
#include "app/shell/run_app.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk_plugins/gtk_dialogs.hpp"
#include "framework/gtk_plugins/tray_backend.hpp"
#include "framework/single_instance_posix/single_instance.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::testing_gui {
namespace {

// One is allocated for each traced web view and owned by its signal connection, which deletes it
// when the handler is disconnected or the view goes away.
struct LoadTrace {
  Inbox* inbox;
  std::string label;
};

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Commit is the moment the view's address becomes that of the new page, so the other load events
  // are skipped.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* trace = static_cast<LoadTrace*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  trace->inbox->push("committed", Json{{"label", trace->label}, {"url", uri != nullptr ? uri : ""}});
}

// The framework's sink of one window, with the navigation hook's answers traced.
class TracingSink final : public fw::WindowSink {
 public:
  TracingSink(fw::WindowSink& inner, std::string label, Inbox* inbox)
      : inner_(inner), label_(std::move(label)), inbox_(inbox) {}
  // The real sink answers first and the record follows, so a test that sees the record can read
  // the decision in it. The answer is returned unchanged: tracing must not alter the policy.
  bool on_navigation(std::string_view url) override {
    const bool allowed = inner_.on_navigation(url);
    inbox_->push("navigation",
                 Json{{"label", label_}, {"url", std::string(url)}, {"allowed", allowed}, {"by_app", false}});
    return allowed;
  }
  bool on_app_navigation(std::string_view url) override {
    const bool allowed = inner_.on_app_navigation(url);
    inbox_->push("navigation",
                 Json{{"label", label_}, {"url", std::string(url)}, {"allowed", allowed}, {"by_app", true}});
    return allowed;
  }
  bool on_new_window(std::string_view url) override {
    const bool dealt_with = inner_.on_new_window(url);
    inbox_->push("new-window", Json{{"label", label_}, {"url", std::string(url)}, {"dealt_with", dealt_with}});
    return dealt_with;
  }
  void on_url_changed(std::string url) override { inner_.on_url_changed(std::move(url)); }
  void on_close_requested() override { inner_.on_close_requested(); }
  void on_focus_changed(bool focused) override { inner_.on_focus_changed(focused); }
  void on_moved(fw::PhysicalPosition position) override { inner_.on_moved(position); }
  void on_resized(fw::PhysicalSize size) override { inner_.on_resized(size); }
  bool on_key(const fw::KeyEvent& event) override { return inner_.on_key(event); }
  void on_menu(std::string_view item_id) override { inner_.on_menu(item_id); }
  void on_ipc(fw::IpcRequest request, std::move_only_function<void(fw::IpcReply)> reply) override {
    inner_.on_ipc(std::move(request), std::move(reply));
  }

 private:
  fw::WindowSink& inner_;
  std::string label_;
  Inbox* inbox_;
};

// The program's backend with every window's addresses traced.
class TracingBackend final : public fw::Backend {
 public:
  TracingBackend(std::shared_ptr<fw::Backend> inner, Inbox* inbox) : inner_(std::move(inner)), inbox_(inbox) {}
  int run(std::move_only_function<void()> on_start, std::move_only_function<void()> on_stop) override {
    return inner_->run(std::move(on_start), std::move(on_stop));
  }
  void quit(int exit_code) override { inner_->quit(exit_code); }
  bool post(std::move_only_function<void()> task) override { return inner_->post(std::move(task)); }
  bool on_ui_thread() const override { return inner_->on_ui_thread(); }
  fw::Result<std::unique_ptr<fw::NativeWindow>> create_window(const fw::WindowOptions& options,
                                                              fw::WindowSink& sink) override {
    // Pushed before the window is made, so an attempt that fails is counted too.
    inbox_->push("window-created", Json{{"label", options.label}, {"url", options.url}});
    // Kept with the backend: a window never outlives it.
    sinks_.push_back(std::make_unique<TracingSink>(sink, options.label, inbox_));
    // The vector holds pointers, so its growth for a later window does not move a sink already
    // handed out here.
    auto window = inner_->create_window(options, *sinks_.back());
    if (window) {
      if (auto* gtk = dynamic_cast<fw::gtk::GtkWebWindow*>(window->get())) {
        g_signal_connect_data(gtk->web_view(), "load-changed", G_CALLBACK(on_load_changed),
                              new LoadTrace{inbox_, options.label},
                              [](gpointer data, GClosure*) { delete static_cast<LoadTrace*>(data); },
                              GConnectFlags{});
      }
    }
    return window;
  }
  fw::Result<std::unique_ptr<fw::NativeTray>> create_tray(const fw::TrayOptions& options,
                                                          fw::TraySink& sink) override {
    auto tray = inner_->create_tray(options, sink);
    if (tray) {
      if (auto* gtk = dynamic_cast<fw::gtk_plugins::GtkTray*>(tray->get())) trays_[options.id] = gtk;
    }
    return tray;
  }
  // UI thread: the GTK tray made for `id`, while the application lives.
  fw::gtk_plugins::GtkTray* tray(const std::string& id) const {
    auto found = trays_.find(id);
    return found == trays_.end() ? nullptr : found->second;
  }
  fw::Result<std::vector<fw::Monitor>> monitors() const override { return inner_->monitors(); }
  fw::Result<fw::PhysicalPosition> cursor_position() const override { return inner_->cursor_position(); }

 private:
  std::shared_ptr<fw::Backend> inner_;
  Inbox* inbox_;
  std::vector<std::unique_ptr<TracingSink>> sinks_;  // UI thread
  std::map<std::string, fw::gtk_plugins::GtkTray*> trays_;  // UI thread
};

// The recording launcher, with each address also pushed to the inbox once recorded.
class TracingLauncher final : public fw::UrlLauncher {
 public:
  TracingLauncher(std::shared_ptr<fw::RecordingLauncher> inner, Inbox* inbox)
      : inner_(std::move(inner)), inbox_(inbox) {}
  base::Result<void> launch(std::string_view url) override {
    // Recorded before it is pushed: a test that wakes on the inbox entry then reads launched() on
    // the recording launcher, and the address must already be there. The push happens whatever the
    // outcome.
    auto outcome = inner_->launch(url);
    inbox_->push("launched", Json{{"url", std::string(url)}});
    return outcome;
  }

 private:
  std::shared_ptr<fw::RecordingLauncher> inner_;
  Inbox* inbox_;
};

}  // namespace

ProgramRun::ProgramRun(ProgramRunOptions options) {
  // The options are shared because the GTK thread's work runs on after this constructor has
  // returned.
  auto shared = std::make_shared<ProgramRunOptions>(std::move(options));
  if (!shared->env) {
    // A runtime folder of this run's own, so that runs in parallel
    // processes never find each other's instance.
    auto folder = std::make_shared<testing::TempFolder>();
    shared->env = [folder, process = platform::process_environment()](std::string_view name) {
      if (name == "XDG_RUNTIME_DIR") return std::optional<std::string>(folder->path());
      return process(name);
    };
  }
  run_on_gui_thread([this, shared] {
    char* written = nullptr;
    std::size_t written_size = 0;
    // The stream's buffer and size are brought up to date by a flush or a close, which is why the
    // diagnostics are flushed before error_ is built from them.
    std::FILE* diagnostics = ::open_memstream(&written, &written_size);

    app::RunAppInputs inputs;
    inputs.argv = shared->argv;
    inputs.origin_text = shared->origin;
    inputs.working_folder = shared->working_folder;
    if (auto pages = app::program_pages()) inputs.pages = *pages;
    inputs.seams = shared->seams;
    inputs.resource_folder = shared->resource_folder;
    // Set-up is done: the first moment the application can be driven.
    inputs.on_started = [this, shared](fw::AppHandle& app) {
      // The test's callback runs before ready_ is set, so its listeners are in place by the time
      // the constructor returns.
      if (shared->on_started) shared->on_started(app);
      on_started(app);
    };
    inputs.platform = app::PlatformParts{
        .instance_channel = std::make_shared<fw::single_instance_posix::UnixInstanceChannel>(
            fw::single_instance_posix::SingleInstanceOptions{.app_id = shared->app_id,
                                                             .env = shared->env,
                                                             .after_passing_on =
                                                                 shared->after_hand_over_passed_on}),
        .dialogs = dialogs,
        .launcher = std::make_shared<TracingLauncher>(launcher, &inbox),
        .updater = shared->updater ? shared->updater : std::make_shared<fw::ScriptedUpdater>()->builder(),
    };
    if (shared->real_dialogs) {
      inputs.platform.app_dialogs = [](fw::AppHandle& app) -> std::shared_ptr<fw::Dialogs> {
        return std::make_shared<fw::gtk_plugins::GtkDialogs>(app.backend_ref());
      };
    }
    inputs.updater_settings = shared->updater_settings;
    inputs.make_backend = [this](const fw::AppContext& context) -> base::Result<std::shared_ptr<fw::Backend>> {
      ORLIX_TRY(auto gtk, fw::gtk::GtkBackend::create({.pages = context.pages}));
      auto tracing = std::make_shared<TracingBackend>(fw::gtk_plugins::with_gtk_tray(std::move(gtk)), &inbox);
      // A weak reference, because find_tray_ is a member and lives until the test thread destroys
      // this object. A strong one would keep the backend past the teardown on the GTK thread.
      find_tray_ = [weak = std::weak_ptr<TracingBackend>(tracing)](const std::string& id) {
        auto backend = weak.lock();
        return backend ? backend->tray(id) : nullptr;
      };
      return tracing;
    };
    inputs.diagnostics = diagnostics;
    const int code = app::run_app(std::move(inputs));
    std::fflush(diagnostics);
    {
      std::unique_lock lock(mutex_);
      returned_ = true;
      cv_.notify_all();
      // Still not ready means run_app ended before set-up did. The constructor is then released
      // with error_ filled and handle_ empty, so started() is false and the wait for an empty
      // handle_ below passes at once.
      if (!ready_) {
        error_ = "run_app ended with " + std::to_string(code) + ": " + std::string(written, written_size);
        ready_ = true;
        cv_.notify_all();
      }
      cv_.wait(lock, [&] { return !handle_; });
    }
    ui_keep_.reset();  // the application and the backend die here, on the GTK thread
    // Closing comes before freeing: the stream owns the buffer's use until it is closed, and the
    // memory is then the caller's to free.
    std::fclose(diagnostics);
    std::free(written);
    std::lock_guard lock(mutex_);
    exit_code_ = code;
    // Set last and announced under the lock. Once the test thread sees it, the destructor may
    // finish, so nothing after this block may touch the object.
    finished_ = true;
    cv_.notify_all();
  });
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return ready_; });
}

void ProgramRun::on_started(fw::AppHandle& app) {
  std::lock_guard lock(mutex_);
  ui_keep_ = app;
  handle_ = app;
  ready_ = true;
  cv_.notify_all();
}

int ProgramRun::stop(int code) {
  // The handle is empty after a failed start, an earlier stop() or wait(). The exit request is
  // then skipped, `code` goes unused, and the program's own exit code is returned.
  if (handle_) {
    handle_->exit(code);
    if (stop_pause_) stop_pause_();
  }
  return release_and_wait();
}

int ProgramRun::release_and_wait() {
  // Cleared under the lock, never moved out first: the GTK thread keeps
  // ui_keep_ until it sees handle_ empty, so the last reference, and with
  // it the backend and WebKit's objects, is always dropped there (WebKit
  // aborts when its web context is freed on another thread).
  {
    std::lock_guard lock(mutex_);
    handle_.reset();
  }
  cv_.notify_all();
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return finished_; });
  return exit_code_;
}

std::optional<int> ProgramRun::wait(std::chrono::seconds limit) {
  {
    std::unique_lock lock(mutex_);
    // Waits on returned_ and not on finished_, which cannot come while the test still holds its
    // handle: the GTK thread would be waiting for the test and the test for it.
    if (!cv_.wait_for(lock, limit, [&] { return returned_; })) {
      // stop() takes the same mutex further in, and one thread must not lock a std::mutex twice.
      lock.unlock();
      stop(1);
      return std::nullopt;
    }
  }
  // The loop is over: nothing to ask of it, only the handle to let go.
  return release_and_wait();
}

// The GTK thread's work uses this object, so the object may not go before that work has ended.
// After stop() or wait() this returns at once.
ProgramRun::~ProgramRun() { stop(0); }

base::Result<void> ProgramRun::with_tray(std::string_view id, std::function<void(fw::gtk_plugins::GtkTray&)> fn) {
  // Two failures are told apart: the outer result says that the task could not be run, the inner
  // false that no tray has this id. Capturing by reference works because the call waits for the
  // task.
  auto found = handle().run_on_ui_and_wait([&]() -> bool {
    auto* tray = find_tray_ ? find_tray_(std::string(id)) : nullptr;
    if (tray == nullptr) return false;
    fn(*tray);
    return true;
  });
  if (!found) return std::unexpected(found.error());
  if (!*found) return base::fail("no GTK tray " + std::string(id));
  return {};
}

base::Result<void> ProgramRun::with_gtk(std::string_view label, std::function<void(fw::gtk::GtkWebWindow&)> fn) {
  auto window = handle().get_window(label);
  if (!window) return base::fail("no window " + std::string(label));
  return window->with_native([fn = std::move(fn)](fw::NativeWindow& native) {
    // The cast holds because the tracing backend wraps a window's sink and returns the window
    // itself, as the GTK backend made it.
    fn(static_cast<fw::gtk::GtkWebWindow&>(native));
  });
}

}  // namespace orlix::testing_gui
