/*
 * Joins the native side to the program's code. The backend calls a window's or tray's sink, the
 * sink reaches the core through a weak reference, and the core runs the fitting hook or, for a
 * page's command, asks the authority and routes the call to a core module, a plugin or the
 * program's handler. Windows and trays are built and destroyed on the UI thread, while their
 * tables sit behind mutexes so that lookups work from other threads. run() fixes the life cycle:
 * loop, set-up, teardown of the native objects, runtime shutdown, release of the program's code.
 */
#include "framework/app/app_core.hpp"

#include <cstdio>
#include <utility>

#include "framework/app/ui_thread.hpp"
#include "framework/event/event_name.hpp"
#include "framework/modules/core_modules.hpp"

namespace orlix::fw {

// The bridge from one native window back to the core; owned by its Window,
// so the raw reference to it stays valid while the backend calls in.
class WindowSinkImpl final : public WindowSink {
 public:
  // The core owns the windows and a window owns this sink, so a strong reference back to the core
  // would be a cycle.
  WindowSinkImpl(std::weak_ptr<AppCore> app, Window& window) : app_(std::move(app)), window_(window) {}

  bool on_navigation(std::string_view url) override {
    return window_.on_navigation_ ? window_.on_navigation_(url) : true;
  }
  // Falls back to on_navigation(), so a window with just the general hook has it judge these
  // navigations too. With neither hook, navigation is allowed, while new windows are refused by
  // default.
  bool on_app_navigation(std::string_view url) override {
    return window_.on_app_navigation_ ? window_.on_app_navigation_(url) : on_navigation(url);
  }
  bool on_new_window(std::string_view url) override {
    return window_.on_new_window_ ? window_.on_new_window_(url) : false;
  }
  void on_url_changed(std::string url) override;
  void on_close_requested() override {
    if (auto app = app_.lock()) app->request_close(window_);
  }
  void on_focus_changed(bool focused) override {
    fire(focused ? WindowEventKind::focused : WindowEventKind::unfocused);
  }
  void on_moved(PhysicalPosition) override { fire(WindowEventKind::moved); }
  void on_resized(PhysicalSize) override { fire(WindowEventKind::resized); }
  bool on_key(const KeyEvent& event) override {
    return window_.on_key_ ? window_.on_key_(window_, event) : false;
  }
  void on_menu(std::string_view item_id) override {
    if (window_.on_menu_) window_.on_menu_(window_, item_id);
  }
  void on_ipc(IpcRequest request, std::move_only_function<void(IpcReply)> reply) override {
    if (auto app = app_.lock()) app->handle_ipc(window_, std::move(request), std::move(reply));
  }
  void on_load_finished(std::string url) override {
    if (window_.on_load_finished_) window_.on_load_finished_(window_, url);
  }

 private:
  void fire(WindowEventKind kind) {
    WindowEvent event(kind);
    if (auto app = app_.lock()) app->fire_window_event(window_, event);
  }

  std::weak_ptr<AppCore> app_;
  Window& window_;
};

void WindowSinkImpl::on_url_changed(std::string url) {
  std::lock_guard lock(window_.url_mutex_);
  window_.url_ = std::move(url);
}

namespace {

class TraySinkImpl final : public TraySink {
 public:
  TraySinkImpl(std::weak_ptr<AppCore> app, AppHandle::TrayMenuHandler on_menu,
               AppHandle::TrayIconHandler on_icon)
      : app_(std::move(app)), on_menu_(std::move(on_menu)), on_icon_(std::move(on_icon)) {}

  void on_tray_menu(std::string_view item_id) override {
    auto app = app_.lock();
    if (!app || !on_menu_) return;
    AppHandle handle(app);
    on_menu_(handle, item_id);
  }
  void on_tray_icon(const TrayIconEvent& event) override {
    auto app = app_.lock();
    if (!app || !on_icon_) return;
    AppHandle handle(app);
    on_icon_(handle, event);
  }

 private:
  std::weak_ptr<AppCore> app_;
  AppHandle::TrayMenuHandler on_menu_;
  AppHandle::TrayIconHandler on_icon_;
};

// "plugin:fs|read" gives "read"; "save" and "plugin:fs" come back whole. The result is a view into
// key, so it must not outlive it.
std::string_view command_name(std::string_view key) {
  if (key.starts_with("plugin:")) {
    auto bar = key.find('|');
    if (bar != std::string_view::npos) return key.substr(bar + 1);
  }
  return key;
}

}  // namespace

AppCore::AppCore(AppContext context, std::shared_ptr<Backend> backend, RuntimeOptions runtime)
    : context_(std::move(context)),
      backend_(std::move(backend)),
      runtime_(std::make_unique<Runtime>(runtime)) {}

base::Result<std::shared_ptr<Window>> AppCore::create_window(WindowOptions options) {
  if (!loop_running()) return base::fail(std::string(kUiLoopGone));
  ORLIX_TRY_VOID(check_label(options.label));
  if (options.webview_label.empty()) options.webview_label = options.label;
  ORLIX_TRY_VOID(check_label(options.webview_label));
  auto made = run_on_ui_and_wait(*backend_, [&]() -> base::Result<std::shared_ptr<Window>> {
    auto window = std::make_shared<Window>(options.label, options.webview_label, backend_,
                                           weak_from_this());
    {
      std::lock_guard lock(windows_mutex_);
      // Window and web view labels share one name space: with a window "main" whose web view is
      // "view", a new window named "view" is refused. The test and the insertion share one lock,
      // so two callers cannot both take a label.
      for (const auto& [label, existing] : windows_) {
        if (label == options.label || existing->webview_label() == options.webview_label ||
            label == options.webview_label || existing->webview_label() == options.label)
          return base::fail("A window labelled \"" + options.label + "\" already exists.");
      }
      // Registered before the backend builds it, so a call arriving during
      // the first load finds its window.
      windows_.emplace(options.label, window);
    }
    // Hooks and sink are in place before the backend builds the window, since it may call in while
    // building.
    window->on_navigation_ = options.on_navigation;
    window->on_app_navigation_ = options.on_app_navigation;
    window->on_new_window_ = options.on_new_window;
    window->on_key_ = options.on_key;
    window->on_menu_ = options.on_menu;
    window->on_load_finished_ = options.on_load_finished;
    window->sink_ = std::make_unique<WindowSinkImpl>(weak_from_this(), *window);
    if (!options.icon && context_.default_window_icon) options.icon = context_.default_window_icon;
    // windows_mutex_ is not held here: a callback during the build may look a window up, which
    // takes that lock.
    auto native = backend_->create_window(options, *window->sink_);
    if (!native) {
      std::lock_guard lock(windows_mutex_);
      windows_.erase(options.label);
      window->closed_ = true;
      return std::unexpected(native.error());
    }
    window->native_ = std::move(*native);
    return window;
  });
  if (!made) return std::unexpected(made.error());
  return std::move(*made);
}

std::shared_ptr<Window> AppCore::get_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> AppCore::windows() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& [label, window] : windows_) out.push_back(window);
  return out;
}

base::Result<std::shared_ptr<Tray>> AppCore::create_tray(TrayOptions options,
                                                         AppHandle::TrayMenuHandler on_menu,
                                                         AppHandle::TrayIconHandler on_icon) {
  if (!loop_running()) return base::fail(std::string(kUiLoopGone));
  auto made = run_on_ui_and_wait(*backend_, [&]() -> base::Result<std::shared_ptr<Tray>> {
    {
      std::lock_guard lock(trays_mutex_);
      if (trays_.contains(options.id))
        return base::fail("A tray icon \"" + options.id + "\" already exists.");
    }
    auto tray = std::make_shared<Tray>(options.id, backend_);
    tray->sink_ = std::make_unique<TraySinkImpl>(weak_from_this(), std::move(on_menu),
                                                 std::move(on_icon));
    // A tray enters the table after the backend has made it, so a failure here needs no undoing,
    // unlike in create_window().
    ORLIX_TRY(auto native, backend_->create_tray(options, *tray->sink_));
    tray->native_ = std::move(native);
    std::lock_guard lock(trays_mutex_);
    trays_.emplace(options.id, tray);
    return tray;
  });
  if (!made) return std::unexpected(made.error());
  return std::move(*made);
}

std::shared_ptr<Tray> AppCore::tray(std::string_view id) const {
  std::lock_guard lock(trays_mutex_);
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second;
}

// Names are checked on the calling thread; delivery is posted, so success means queued, not
// received. The queued task holds the core weakly and does nothing if the core is gone by then.
base::Result<void> AppCore::emit(Event event) {
  ORLIX_TRY_VOID(check_event_name(event.name));
  if (event.target) ORLIX_TRY_VOID(check_label(*event.target));
  auto weak = weak_from_this();
  bool posted = backend_->post([weak, event = std::move(event)] {
    auto self = weak.lock();
    if (!self) return;
    // Native handlers are picked by name alone, so they also hear events that have a target. The
    // window list is read after them and so reflects windows they closed.
    for (const auto& handler : self->events_.native_handlers(event.name)) (*handler)(event);
    auto windows = self->windows();
    std::vector<WebviewAddress> views;
    views.reserve(windows.size());
    for (const auto& w : windows) views.push_back({w->label(), w->webview_label()});
    for (const auto& route : self->events_.page_routes(event, views)) {
      for (const auto& w : windows) {
        if (w->webview_label() != route.webview_label || !w->native_) continue;
        w->native_->deliver_event(PageEvent{event.name, event.payload_json, route.listener_ids});
      }
    }
  });
  if (!posted) return base::fail(std::string(kUiLoopGone));
  return {};
}

void AppCore::fire_window_event(Window& window, WindowEvent& event) {
  ORLIX_ASSERT_UI_THREAD(*backend_);
  if (!window_event_) return;
  AppHandle app(shared_from_this());
  window_event_(app, window, event);
}

void AppCore::request_close(Window& window) {
  ORLIX_ASSERT_UI_THREAD(*backend_);
  if (window.is_closed()) return;
  // Keep the window alive through the hook, which may drop other references.
  auto keep = window.shared_from_this();
  WindowEvent event(WindowEventKind::close_requested);
  fire_window_event(window, event);
  if (!event.close_prevented()) destroy_window(window);
}

void AppCore::destroy_window(Window& window) {
  ORLIX_ASSERT_UI_THREAD(*backend_);
  // The exchange lets one call through, so the destroyed event fires once even if its hook asks
  // for the window to be destroyed again.
  if (window.closed_.exchange(true)) return;
  auto keep = window.shared_from_this();
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(window.label());
  }
  events_.forget_webview(window.webview_label());
  // The native window goes before its sink because it calls into the sink by reference.
  window.native_.reset();
  WindowEvent event(WindowEventKind::destroyed);
  fire_window_event(window, event);
  window.sink_.reset();
  // The program's hooks may hold the window itself; clearing them breaks such a cycle.
  window.on_navigation_ = nullptr;
  window.on_app_navigation_ = nullptr;
  window.on_new_window_ = nullptr;
  window.on_key_ = nullptr;
  window.on_menu_ = nullptr;
  window.on_load_finished_ = nullptr;
}

void AppCore::handle_ipc(Window& window, IpcRequest request,
                         std::move_only_function<void(IpcReply)> reply) {
  ORLIX_ASSERT_UI_THREAD(*backend_);
  // The reply is move-only, so it sits in a shared box that both the responder and a task posted
  // to the UI thread can hold.
  auto box = std::make_shared<std::move_only_function<void(IpcReply)>>(std::move(reply));
  std::weak_ptr<Backend> weak_backend = backend_;
  Responder responder([weak_backend, box](IpcReply answer) mutable {
    // Answers can come from other threads, long after the call. They are passed to the UI thread,
    // and dropped if the backend is gone.
    auto backend = weak_backend.lock();
    if (!backend) return;
    if (backend->on_ui_thread()) {
      (*box)(std::move(answer));
      return;
    }
    backend->post([box, answer = std::move(answer)]() mutable { (*box)(std::move(answer)); });
  });

  acl::Caller caller{.window_label = window.label(),
                     .webview_label = window.webview_label(),
                     .url = request.frame_url,
                     .local = is_local_page_url(request.frame_url),
                     .top_frame = request.top_frame};
  // Sub-frames are turned away before the authority is asked, so no grant can admit them.
  if (!caller.top_frame) {
    responder.reject(kSubFrameRefused);
    return;
  }
  auto admitted = context_.authority.authorize(request.command, caller);
  if (!admitted) {
    responder.reject(admitted.error().message);
    return;
  }
  std::string name(command_name(request.command));
  Invoke call{.app = AppHandle(shared_from_this()),
              .window = window.shared_from_this(),
              .caller = std::move(caller),
              .command = request.command,
              .args = Args(std::move(name), std::move(request.args_json)),
              .responder = std::move(responder),
              .authorization = std::move(*admitted)};
  route(call);
}

void AppCore::route(Invoke& call) {
  std::string_view key = call.command;
  if (key.starts_with("plugin:")) {
    auto bar = key.find('|');
    // The prefix has 7 characters: in "plugin:fs|read" the bar is at 9, so the module is the 2
    // characters from 7, "fs", and the command is "read".
    std::string_view module = key.substr(7, bar == std::string_view::npos ? key.npos : bar - 7);
    std::string_view command = bar == std::string_view::npos ? std::string_view() : key.substr(bar + 1);
    // A plugin key without a bar is answered as not found and does not reach the program's
    // handler.
    if (bar != std::string_view::npos) {
      // Core modules come first, so a plugin with the same name gets just the commands they leave.
      // Among plugins, the first added with that name wins.
      if (handle_core_module(*this, module, command, call)) return;
      for (auto& plugin : plugins_) {
        if (plugin->name() == module) {
          plugin->on_invoke(call);
          return;
        }
      }
    }
    call.responder.reject(command_not_found_message(key));
    return;
  }
  bool taken = invoke_handler_ && invoke_handler_(call);
  // A handler may answer and still return false; the test keeps the page from getting a second
  // answer.
  if (!taken && !call.responder.answered())
    call.responder.reject(command_not_found_message(call.command));
}

// Runs inside the backend's start callback, so a failure cannot be returned: it goes to stderr and
// quit() ends the loop with the failure code, which run() then returns.
void AppCore::run_setup() {
  if (!setup_) return;
  AppHandle app(shared_from_this());
  auto done = setup_(app);
  if (done) return;
  const std::string& product = context_.config.product_name;
  std::fprintf(stderr, "%s: the set-up failed \xE2\x80\x94 %s\n",
               product.empty() ? "application" : product.c_str(), done.error().message.c_str());
  std::fflush(stderr);
  backend_->quit(kSetupFailedExitCode);
}

void AppCore::teardown_ui() {
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    // Swapping under the lock empties the table at once for lookups and lets the native windows be
    // destroyed without the lock held.
    windows.swap(windows_);
  }
  // Native windows and trays die on the UI thread, without hooks: the program
  // is ending and its code must not run against a half-gone framework.
  for (auto& [label, window] : windows) {
    window->closed_ = true;
    window->native_.reset();
    window->sink_.reset();
    window->on_navigation_ = nullptr;
    window->on_app_navigation_ = nullptr;
    window->on_new_window_ = nullptr;
    window->on_key_ = nullptr;
    window->on_menu_ = nullptr;
    window->on_load_finished_ = nullptr;
  }
  std::map<std::string, std::shared_ptr<Tray>, std::less<>> trays;
  {
    std::lock_guard lock(trays_mutex_);
    trays.swap(trays_);
  }
  for (auto& [id, tray] : trays) {
    tray->native_.reset();
    tray->sink_.reset();
  }
}

// Called after the runtime has shut down, by run() or by ~App() if run() was never called. The
// core stays a valid object for remaining handles, but without handlers, plugins or states.
void AppCore::release_program_code() {
  // Handlers and states may hold AppHandles: dropping them breaks the cycles.
  plugins_.clear();
  invoke_handler_ = nullptr;
  setup_ = nullptr;
  window_event_ = nullptr;
  states_.clear();
  events_.clear();
}

int AppCore::run() {
  ORLIX_ASSERT(!ran_);
  ran_ = true;
  int code = 0;
  if (!end_quietly_) {
    auto self = shared_from_this();
    code = backend_->run(
        [self] {
          // Set before the hook, because create_window() and create_tray() refuse to work while
          // the loop is not marked running.
          self->loop_running_ = true;
          self->run_setup();
        },
        [self] {
          // Cleared before teardown, so later requests for windows or trays fail at once instead
          // of adding to tables being emptied.
          self->loop_running_ = false;
          self->teardown_ui();
        });
  }
  // Reached after a quiet end too, where the loop is skipped and the code stays 0. Tasks may still
  // use plugins and states, so the runtime stops before those are released.
  runtime_->shutdown();
  release_program_code();
  return code;
}

void AppCore::exit(int code) { backend_->quit(code); }

}  // namespace orlix::fw
