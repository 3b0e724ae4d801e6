#pragma once
// The application: built once from an AppBuilder, an AppContext and a
// backend, then run. AppHandle is the cheap, copyable handle that commands,
// listeners, plugins and hooks use from any thread.
//
// Start order: plugins initialise in the order added (at build); run() starts
// the UI loop and runs the set-up hook once, on the UI thread, before any
// other event. A set-up error writes one stderr line
//   "<product name>: the set-up failed — <error>"
// and run() returns 101. exit(code) ends the loop; run() returns the code.
//
// Usage:
//   auto app = AppBuilder()
//                  .manage(std::make_shared<Counter>())
//                  .invoke_handler([](Invoke& call) { return dispatch(call); })
//                  .setup([](AppHandle& app) -> Result<void> { return open_main(app); })
//                  .build(std::move(context), backend);
//   if (!app) return fail(...);
//   return app->run();
//
// Thread: AppHandle methods are safe from any thread; window and tray objects
// are touched on the UI thread only, through their handles.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "framework/acl/authority.hpp"
#include "framework/app/state_map.hpp"
#include "framework/app/window.hpp"
#include "framework/backend/backend.hpp"
#include "framework/context/app_context.hpp"
#include "framework/event/event_bus.hpp"
#include "framework/event/event_name.hpp"
#include "framework/ipc/args.hpp"
#include "framework/ipc/responder.hpp"
#include "framework/runtime/runtime.hpp"

namespace orlix::fw {

class AppCore;
class AppHandle;
class Tray;

// The framework's fixed answers.
inline constexpr std::string_view kSubFrameRefused = "Commands cannot be called from a sub-frame.";
inline constexpr int kSetupFailedExitCode = 101;
std::string command_not_found_message(std::string_view command_key);
std::string not_implemented_message(std::string_view command_key);

// Where the framework serves the application's own pages. The host is under
// ".invalid", which never resolves on a network.
inline constexpr std::string_view kLocalPageScheme = "app";
inline constexpr std::string_view kLocalPageHost = "pages.invalid";
inline constexpr std::string_view kDefaultLocalPageBase = "app://pages.invalid/";
// Whether a document URL (as the browser serialises it) is one of our pages.
bool is_local_page_url(std::string_view url);

enum class WindowEventKind { close_requested, destroyed, focused, unfocused, moved, resized };

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // Only meaningful for close_requested: the window stays.
  void prevent_close() { prevented_ = true; }
  bool close_prevented() const { return prevented_; }

 private:
  WindowEventKind kind_;
  bool prevented_ = false;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // Managed state.
  template <class T>
  bool manage(std::shared_ptr<T> value) const { return states().put(std::move(value)); }
  template <class T>
  std::shared_ptr<T> state() const { return states().template get<T>(); }
  template <class T>
  std::shared_ptr<T> try_state() const { return states().template try_get<T>(); }

  // Windows. create_window refuses a label already in use.
  base::Result<std::shared_ptr<Window>> create_window(WindowOptions options) const;
  std::shared_ptr<Window> get_window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;

  // Tray icons.
  using TrayMenuHandler = std::function<void(AppHandle& app, std::string_view item_id)>;
  using TrayIconHandler = std::function<void(AppHandle& app, const TrayIconEvent& event)>;
  base::Result<std::shared_ptr<Tray>> create_tray(TrayOptions options, TrayMenuHandler on_menu,
                                                  TrayIconHandler on_icon) const;
  std::shared_ptr<Tray> tray(std::string_view id) const;

  // Events. Native listeners run on the UI thread.
  base::Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload) const;
  base::Result<void> emit_to(std::string_view label, std::string_view event,
                             const nlohmann::ordered_json& payload) const;
  base::Result<ListenerId> listen(std::string_view event, EventHandler handler) const;
  void unlisten(ListenerId id) const;

  // Threads.
  bool run_on_ui(std::move_only_function<void()> fn) const;
  // Fails with kUiLoopGone outside the loop's life (before run(), say),
  // where waiting would never end.
  template <class F>
  auto run_on_ui_and_wait(F&& fn) const -> base::Result<std::invoke_result_t<F&>> {
    if (!loop_running()) return base::fail(std::string(kUiLoopGone));
    return ::orlix::fw::run_on_ui_and_wait(backend(), std::forward<F>(fn));
  }
  bool on_ui_thread() const;
  bool loop_running() const;
  Runtime& runtime() const;
  // The backend the application runs on, for a platform part made with the
  // application (dialogs that find their parent windows through it).
  std::weak_ptr<Backend> backend_ref() const;

  // Permissions and configuration.
  acl::CommandAuthority& authority() const;
  base::Result<void> add_capability_json(std::string_view json) const;
  const AppConfig& config() const;
  const PackageInfo& package() const;
  const EmbeddedPages& pages() const;
  std::optional<Image> default_window_icon() const;
  // The folder of the resources the program ships: the one the builder was
  // given, otherwise the program's own folder (program_folder.hpp).
  base::Result<std::string> resource_folder() const;

  void exit(int code) const;

  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  StateMap& states() const;
  Backend& backend() const;
  std::shared_ptr<AppCore> core_;
};

// One command call after the authority admitted it.
struct Invoke {
  AppHandle app;
  std::shared_ptr<Window> window;       // the calling window
  acl::Caller caller;                   // as the backend reported it
  std::string command;                  // the full key
  Args args;
  Responder responder;
  acl::Authorization authorization;     // scopes of the applying grants
};

// Called on the UI thread for each admitted application command; it must
// return at once (start a task for the work). False when the handler did not
// take the call: the framework then answers the page
// ("Command <key> not found"). A handler that takes it moves it away.
// The set-up hook, the window-event hook and native event listeners run on
// the UI thread too. The window-event hook is handed the application, so it
// needs no reference of its own (which would have to be weak, and set late).
using InvokeHandler = std::function<bool(Invoke& call)>;
using SetupHook = std::function<base::Result<void>(AppHandle& app)>;
using WindowEventHook = std::function<void(AppHandle& app, Window& window, WindowEvent& event)>;

enum class PluginStart { go_on, end_quietly };

class Plugin {
 public:
  virtual ~Plugin() = default;
  // The module name in command keys: "plugin:<name>|<command>".
  virtual std::string_view name() const = 0;
  // Called at build, in the order the plugins were added. end_quietly makes
  // run() return 0 without starting the loop (a second instance, say).
  virtual base::Result<PluginStart> initialize(AppHandle& app);
  // A call of this module that the authority admitted. By default: not
  // implemented.
  virtual void on_invoke(Invoke& call);
};

class Tray {
 public:
  Tray(std::string id, std::shared_ptr<Backend> backend) : id_(std::move(id)), backend_(std::move(backend)) {}
  const std::string& id() const { return id_; }
  base::Result<void> set_menu(std::optional<Menu> menu);
  base::Result<void> set_tooltip(std::string_view tooltip);
  base::Result<void> set_icon(const Image& icon);
  base::Result<void> set_visible(bool visible);

 private:
  friend class AppCore;
  template <class F>
  base::Result<void> on_native(F&& fn);
  std::string id_;
  std::shared_ptr<Backend> backend_;
  // UI thread only.
  std::unique_ptr<TraySink> sink_;
  std::unique_ptr<NativeTray> native_;
};

class App {
 public:
  App(App&&) noexcept = default;
  App& operator=(App&&) noexcept = default;
  ~App();

  AppHandle handle() const { return AppHandle(core_); }
  // Blocks until exit(); returns the exit code.
  int run();
  // True when a plugin ended the start at build (a second instance): run()
  // then returns 0 at once without starting the loop.
  bool ends_at_once() const;

 private:
  friend class AppBuilder;
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  std::shared_ptr<AppCore> core_;
};

class AppBuilder {
 public:
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    states_.push_back([value](AppHandle& app) { return app.manage(value); });
    return *this;
  }
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHook hook);
  AppBuilder& runtime_options(RuntimeOptions options);
  // Where resource_folder() points instead of the program's folder (tests,
  // a program run from its build tree).
  AppBuilder& resource_folder(std::string folder);

  // Fails when a state type is managed twice or a plugin fails to initialise.
  base::Result<App> build(AppContext context, std::shared_ptr<Backend> backend);

 private:
  std::vector<std::function<bool(AppHandle&)>> states_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler invoke_handler_;
  SetupHook setup_;
  WindowEventHook window_event_;
  RuntimeOptions runtime_options_;
  std::optional<std::string> resource_folder_;
};

}  // namespace orlix::fw
