#include "tests/gui/gui_app.hpp"

#include <deque>
#include <memory>
#include <thread>

namespace orlix::testing_gui {

namespace {

// The one thread GTK is used from in this process.
class UiThread {
 public:
  static UiThread& get() {
    static UiThread* instance = new UiThread();  // never joined: lives as long as the process
    return *instance;
  }
  void run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    cv_.notify_all();
  }

 private:
  UiThread() {
    std::thread([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex_);
          cv_.wait(lock, [&] { return !jobs_.empty(); });
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        job();
      }
    }).detach();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace

void run_on_gui_thread(std::function<void()> job) { UiThread::get().run(std::move(job)); }

void Inbox::push(std::string kind, Json value) {
  {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(std::move(kind), std::move(value));
  }
  cv_.notify_all();
}

std::optional<Json> Inbox::wait_for(const std::string& kind, std::function<bool(const Json&)> match,
                                    std::chrono::seconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<Json> found;
  cv_.wait_for(lock, timeout, [&] {
    for (const auto& [k, v] : messages_) {
      if (k == kind && (!match || match(v))) {
        found = v;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<Json> Inbox::all(const std::string& kind) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const auto& [k, v] : messages_)
    if (k == kind) out.push_back(v);
  return out;
}

std::vector<Json> Inbox::wait_for_count(const std::string& kind, std::size_t count,
                                        std::chrono::seconds timeout) {
  std::unique_lock lock(mutex_);
  std::vector<Json> out;
  auto collect = [&] {
    out.clear();
    for (const auto& [k, v] : messages_)
      if (k == kind) out.push_back(v);
    return out.size() >= count;
  };
  cv_.wait_for(lock, timeout, collect);
  return out;
}

fw::EventHandler Inbox::sink() {
  return [this](const fw::Event& e) { push(e.name, Json::parse(e.payload_json, nullptr, false)); };
}

GuiApp::GuiApp(fw::gtk::GtkBackendOptions options, fw::AppContext context, Setup setup,
               fw::InvokeHandler handler, fw::WindowEventHook window_events) {
  auto parts = std::make_shared<std::tuple<fw::gtk::GtkBackendOptions, fw::AppContext, Setup,
                                           fw::InvokeHandler, fw::WindowEventHook>>(
      std::move(options), std::move(context), std::move(setup), std::move(handler),
      std::move(window_events));
  UiThread::get().run([this, parts] {
    auto fail = [&](std::string message) {
      std::lock_guard lock(mutex_);
      error_ = std::move(message);
      ready_ = true;
      finished_ = true;
      cv_.notify_all();
    };
    auto& [options, context, setup, handler, window_events] = *parts;
    int code = -1;
    {
      auto backend = fw::gtk::GtkBackend::create(std::move(options));
      if (!backend) return fail(backend.error().message);
      fw::AppBuilder builder;
      if (handler) builder.invoke_handler(handler);
      if (window_events) builder.on_window_event(window_events);
      builder.setup([this, setup = setup](fw::AppHandle& app) -> base::Result<void> {
        auto done = setup(app);
        std::lock_guard lock(mutex_);
        if (done) {
          handle_ = app;
        } else {
          error_ = done.error().message;
        }
        ready_ = true;
        cv_.notify_all();
        return done;
      });
      auto app = builder.build(std::move(context), *backend);
      if (!app) return fail(app.error().message);
      code = app->run();
      // The test's handle keeps the core (and the backend) alive: wait for
      // it, so that both die here on the UI thread.
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return !handle_; });
    }  // the application and the backend die here, on the UI thread
    std::lock_guard lock(mutex_);
    exit_code_ = code;
    ready_ = true;
    finished_ = true;
    cv_.notify_all();
  });
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return ready_; });
}

int GuiApp::stop(int code) {
  if (handle_) {
    handle_->exit(code);
    if (stop_pause_) stop_pause_();
  }
  // Cleared under the lock, never moved out first: the UI thread holds the
  // application until it sees handle_ empty, so the last reference, and
  // with it the backend and WebKit's objects, is always dropped there
  // (WebKit aborts when its web context is freed on another thread).
  {
    std::lock_guard lock(mutex_);
    handle_.reset();
  }
  cv_.notify_all();
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return finished_; });
  return exit_code_;
}

GuiApp::~GuiApp() { stop(0); }

base::Result<void> GuiApp::with_gtk(std::string_view label,
                                    std::function<void(fw::gtk::GtkWebWindow&)> fn) {
  auto window = handle().get_window(label);
  if (!window) return base::fail("no window " + std::string(label));
  return window->with_native([fn = std::move(fn)](fw::NativeWindow& native) {
    fn(static_cast<fw::gtk::GtkWebWindow&>(native));
  });
}

}  // namespace orlix::testing_gui
