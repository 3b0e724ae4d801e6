/*
 * Gives the program its outer face on the shared core: AppHandle methods forward to AppCore, Tray
 * setters carry their work to the UI thread, and AppBuilder gathers states, hooks and plugins
 * until build() hands them to a new core. A handle holds a strong reference, so a handler stored
 * in the core that keeps one forms a cycle. That cycle is broken by releasing the program's code,
 * at the end of run() or in ~App() when run() was never called.
 */
#include "framework/app/app.hpp"

#include <utility>

#include "framework/app/app_core.hpp"
#include "framework/app/program_folder.hpp"
#include "framework/event/event_name.hpp"

namespace orlix::fw {

std::string command_not_found_message(std::string_view command_key) {
  return "Command " + std::string(command_key) + " not found";
}

std::string not_implemented_message(std::string_view command_key) {
  return "Command " + std::string(command_key) + " is not implemented";
}

bool is_local_page_url(std::string_view url) {
  // Browsers hand over serialised URLs, so the prefix with its closing slash
  // decides: "app://pages.invalid.example/" and "app://pages.invalid:1/" fail.
  return url.starts_with(kDefaultLocalPageBase);
}

base::Result<PluginStart> Plugin::initialize(AppHandle&) { return PluginStart::go_on; }

void Plugin::on_invoke(Invoke& call) {
  call.responder.reject(not_implemented_message(call.command));
}

// AppHandle -------------------------------------------------------------

StateMap& AppHandle::states() const { return core_->states(); }
Backend& AppHandle::backend() const { return core_->backend(); }

base::Result<std::shared_ptr<Window>> AppHandle::create_window(WindowOptions options) const {
  return core_->create_window(std::move(options));
}
std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const {
  return core_->get_window(label);
}
std::vector<std::shared_ptr<Window>> AppHandle::windows() const { return core_->windows(); }

base::Result<std::shared_ptr<Tray>> AppHandle::create_tray(TrayOptions options,
                                                           TrayMenuHandler on_menu,
                                                           TrayIconHandler on_icon) const {
  return core_->create_tray(std::move(options), std::move(on_menu), std::move(on_icon));
}
std::shared_ptr<Tray> AppHandle::tray(std::string_view id) const { return core_->tray(id); }

namespace {
// Writes compact JSON with UTF-8 left unescaped. The replace handler turns invalid UTF-8 into
// U+FFFD; the library's default would throw out of emit().
std::string dump(const nlohmann::ordered_json& payload) {
  return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
}  // namespace

base::Result<void> AppHandle::emit(std::string_view event,
                                   const nlohmann::ordered_json& payload) const {
  return core_->emit(Event{std::string(event), dump(payload), std::nullopt});
}

base::Result<void> AppHandle::emit_to(std::string_view label, std::string_view event,
                                      const nlohmann::ordered_json& payload) const {
  return core_->emit(Event{std::string(event), dump(payload), std::string(label)});
}

base::Result<ListenerId> AppHandle::listen(std::string_view event, EventHandler handler) const {
  // The same check that emit() applies, so a listener cannot wait on a name that could not be
  // emitted.
  ORLIX_TRY_VOID(check_event_name(event));
  return core_->events().listen(std::string(event), std::move(handler));
}

void AppHandle::unlisten(ListenerId id) const { core_->events().unlisten(id); }

bool AppHandle::run_on_ui(std::move_only_function<void()> fn) const {
  return core_->backend().post(std::move(fn));
}
bool AppHandle::on_ui_thread() const { return core_->backend().on_ui_thread(); }
bool AppHandle::loop_running() const { return core_->loop_running(); }
std::weak_ptr<Backend> AppHandle::backend_ref() const { return core_->backend_ptr(); }
Runtime& AppHandle::runtime() const { return core_->runtime(); }

acl::CommandAuthority& AppHandle::authority() const { return core_->context().authority; }
base::Result<void> AppHandle::add_capability_json(std::string_view json) const {
  return core_->context().authority.add_capability_json(json);
}
const AppConfig& AppHandle::config() const { return core_->context().config; }
const PackageInfo& AppHandle::package() const { return core_->context().package; }
const EmbeddedPages& AppHandle::pages() const { return core_->context().pages; }
std::optional<Image> AppHandle::default_window_icon() const {
  return core_->context().default_window_icon;
}
base::Result<std::string> AppHandle::resource_folder() const {
  if (core_->resource_folder()) return *core_->resource_folder();
  return program_folder();
}

void AppHandle::exit(int code) const { core_->exit(code); }

// Tray -------------------------------------------------------------------

template <class F>
base::Result<void> Tray::on_native(F&& fn) {
  // Two results are nested here: the outer one tells whether the closure ran on the UI thread, the
  // inner one what the native call returned. Both failures reach the caller as a plain error.
  auto out = run_on_ui_and_wait(*backend_, [&]() -> base::Result<void> {
    // Tested on the UI thread, where teardown resets native_; a program can hold a Tray longer
    // than its icon lives.
    if (!native_) return base::fail("The tray icon is gone.");
    return fn(*native_);
  });
  if (!out) return std::unexpected(out.error());
  return *out;
}

base::Result<void> Tray::set_menu(std::optional<Menu> menu) {
  return on_native([&](NativeTray& t) { return t.set_menu(std::move(menu)); });
}
base::Result<void> Tray::set_tooltip(std::string_view tooltip) {
  return on_native([&](NativeTray& t) { return t.set_tooltip(tooltip); });
}
base::Result<void> Tray::set_icon(const Image& icon) {
  return on_native([&](NativeTray& t) { return t.set_icon(icon); });
}
base::Result<void> Tray::set_visible(bool visible) {
  return on_native([&](NativeTray& t) { return t.set_visible(visible); });
}

// App and AppBuilder ------------------------------------------------------

App::~App() {
  // A moved-from App has no core, and run() cleans up by itself, so this covers an App that was
  // built but not run, or a build that failed midway. The runtime stops before plugins and states
  // go, the same order as in run().
  if (core_ && !core_->ran_) {
    core_->runtime().shutdown();
    core_->release_program_code();
  }
}

int App::run() { return core_->run(); }
bool App::ends_at_once() const { return core_->end_quietly_; }

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
// The builder holds a single handler, so a second call replaces the first; the other hooks and
// options work the same way, while plugins and states add up.
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHook hook) {
  window_event_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::runtime_options(RuntimeOptions options) {
  runtime_options_ = options;
  return *this;
}
AppBuilder& AppBuilder::resource_folder(std::string folder) {
  resource_folder_ = std::move(folder);
  return *this;
}

// The order matters: states first, then hooks, then plugins, so a plugin's initialize() finds
// managed state already in place. The hooks are moved out of the builder, so it serves one build.
base::Result<App> AppBuilder::build(AppContext context, std::shared_ptr<Backend> backend) {
  ORLIX_ASSERT(backend != nullptr);
  auto core = std::make_shared<AppCore>(std::move(context), std::move(backend), runtime_options_);
  App app(core);  // releases the core's program code if we fail below
  AppHandle handle(core);
  for (auto& put : states_) {
    if (!put(handle)) return base::fail("The same kind of state was managed twice.");
  }
  core->invoke_handler_ = std::move(invoke_handler_);
  core->setup_ = std::move(setup_);
  core->window_event_ = std::move(window_event_);
  core->resource_folder_ = std::move(resource_folder_);
  for (auto& plugin : plugins_) {
    // Registered first, so a plugin's start can already reach its siblings.
    core->plugins_.push_back(std::move(plugin));
    // On an error, app goes out of scope and its destructor drops the plugins started so far
    // together with the rest.
    ORLIX_TRY(PluginStart start, core->plugins_.back()->initialize(handle));
    // Later plugins are not initialised, yet build() succeeds: the caller gets an App whose run()
    // skips the loop.
    if (start == PluginStart::end_quietly) {
      core->end_quietly_ = true;
      break;
    }
  }
  // Destroys the plugins that an early end left unstarted, and drops the closures that still hold
  // the managed values.
  plugins_.clear();
  states_.clear();
  // Moving app into the result empties its core_, so the local's destructor leaves the core alone.
  return app;
}

}  // namespace orlix::fw
