/*
 * Each fake turns a call from the shell into a line of text in the shared CallLog, then answers
 * with a fixed value, a field the test has set, or a hook's result. Some fakes also do real work:
 * the main window is created on the framework, assistant questions pass through a real admission
 * slot, and a stored update status reaches Shell. Hooks run without the fake's mutex held, so they
 * may block or call back into the same fake. A few plain queries, such as is_off and
 * services_enabled, leave no entry, so a test that compares the whole log must not expect them.
 */
#include "app/testing/recording_seams.hpp"

#include <algorithm>
#include <stdexcept>

#include "app/commands/trusted_caller.hpp"
#include "app/shell/shell_state.hpp"
#include "app/windows/local_page_base.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/sign_in_wait.hpp"
#include "platform/files.hpp"

namespace orlix::app::testing {

// The call and the new generation are published under one lock, so a waiter that sees the
// generation change also finds the entry. Notifying after the unlock lets the woken thread take
// the mutex at once.
void CallLog::add(std::string call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    ++generation_;
  }
  logged_.notify_all();
}

// Loops between testing the condition and sleeping until another call is logged. A condition that
// turns true without a log entry is not noticed while it sleeps, so whatever `done` looks at
// should change before the matching add().
bool CallLog::wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
  // One deadline is fixed for the whole wait, so a stream of unrelated calls does not restart the
  // limit.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(mutex_);
      // The generation must be read before done() runs. If it is 4 here and a call arrives during
      // done(), it becomes 5, the wait below sees 5 != 4 and returns at once; reading it
      // afterwards would miss that call and sleep on.
      seen = generation_;
    }
    // The mutex is free here because `done` usually calls contains() or calls(), which lock it
    // themselves; holding it would deadlock.
    if (done()) return true;
    std::unique_lock lock(mutex_);
    // False means the deadline passed with no new entry since `seen`. If an entry did arrive, even
    // right at the deadline, the loop tests the condition once more.
    if (!logged_.wait_until(lock, until, [&] { return generation_ != seen; })) return false;
  }
}

std::vector<std::string> CallLog::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Filters a snapshot, so calls logged meanwhile are not included. An empty prefix matches every
// entry.
std::vector<std::string> CallLog::calls_starting(std::string_view prefix) const {
  std::vector<std::string> out;
  for (auto& call : calls())
    if (call.starts_with(prefix)) out.push_back(call);
  return out;
}

// Compares whole entries: a call logged with an argument, such as "bridge.set_bridge_enabled
// true", is not found by its name alone.
bool CallLog::contains(std::string_view call) const {
  auto all = calls();
  return std::find(all.begin(), all.end(), call) != all.end();
}

// Tools.
base::Result<void> RecordingTools::run_isolated_tool_viewer(fw::AppContext,
                                                            std::vector<tool::Compatibility> table) {
  // Kept before the error is considered, so a test can inspect the table even when viewer_error
  // makes the start fail. The log's mutex makes the write visible to a thread that has seen the
  // entry.
  viewer_table = std::move(table);
  log_->add("tools.run_isolated_tool_viewer");
  if (viewer_error) return base::fail(*viewer_error);
  return {};
}
void RecordingTools::run_tools_only(const std::vector<std::string>& tool_files, const std::string&,
                                    fw::Dialogs*) {
  {
    std::lock_guard lock(mutex_);
    opened_.push_back(tool_files);
  }
  log_->add("tools.run_tools_only");
}
std::vector<std::vector<std::string>> RecordingTools::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}
void RecordingTools::manage_states(fw::AppBuilder&) { log_->add("tools.manage_states"); }
// Shares opened_ with run_tools_only, so opened() gives both kinds of call in one sequence; only
// the log tells them apart.
void RecordingTools::open_tool_files(fw::AppHandle& app, const std::vector<std::string>& tool_files,
                                     const std::string&) {
  {
    std::lock_guard lock(mutex_);
    opened_.push_back(tool_files);
  }
  log_->add("tools.open_tool_files");
  // Runs last and outside mutex_, so the hook can call opened() and finds this call's files
  // already there.
  if (on_open_tool_files) on_open_tool_files(app);
}
void RecordingTools::start_tool_reaper(fw::AppHandle&) { log_->add("tools.start_tool_reaper"); }

// Files.
std::vector<std::pair<std::vector<std::string>, std::string>> RecordingFiles::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}
void RecordingFiles::manage_states(fw::AppBuilder&) { log_->add("files.manage_states"); }
void RecordingFiles::open_command_line_files(fw::AppHandle&, const std::vector<std::string>& arguments,
                                             const std::string& working_folder) {
  {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(arguments, working_folder);
  }
  log_->add("files.open_command_line_files");
}
void RecordingFiles::load_workspace_state(fw::AppHandle&, const std::string& path) {
  log_->add("files.load_workspace_state " + path);
}
base::RecordResult<Json> RecordingFiles::handle_files_request(fw::AppHandle&, const files::FilesRequest& request) {
  log_->add("files.handle_files_request");
  if (on_files_request) return on_files_request(request);
  return Json{{"kind", "ok"}};
}
base::RecordResult<Json> RecordingFiles::pick_workspace_folder(fw::AppHandle&) {
  log_->add("files.pick_workspace_folder");
  // The picker shares its hook with handle_workspace_request, so a hook that serves both must tell
  // them apart by the action. Only the action is set here.
  if (on_workspace_request) return on_workspace_request({.action = workspace::WorkspaceAction::pick_folder});
  return Json{{"kind", "picked"}};
}
base::RecordResult<Json> RecordingFiles::handle_workspace_request(fw::AppHandle&,
                                                                  const workspace::WorkspaceRequest& request) {
  log_->add("files.handle_workspace_request");
  if (on_workspace_request) return on_workspace_request(request);
  return Json{{"kind", "listed"}};
}

// Services.
void RecordingServices::register_services_state(fw::AppHandle&) { log_->add("services.register_services_state"); }
void RecordingServices::register_ollama_state(fw::AppHandle&) { log_->add("services.register_ollama_state"); }
// Not logged; the answer follows `enabled` at the moment of the call, so a test can switch it
// during a run.
bool RecordingServices::services_enabled(fw::AppHandle&) { return enabled.load(); }
services::ServicesStatus RecordingServices::handle_services_request(fw::AppHandle&,
                                                                    const services::ServicesRequest& request) {
  log_->add("services.handle_services_request");
  if (on_services_request) return on_services_request(request);
  return services::off_status();
}
// The entry is added before the slot decides, so it shows that a question was asked, not that it
// was admitted.
OllamaAdmission RecordingServices::admit_ollama_request(fw::AppHandle&, const std::string& id,
                                                        const services::OllamaRequest& request) {
  log_->add("services.admit_ollama_request");
  return assistant_.admit(id, request);
}
base::Result<Json> RecordingServices::relay_ollama_request(fw::AppHandle&, const services::OllamaTicket& ticket) {
  log_->add("services.relay_ollama_request");
  if (on_relay) return on_relay(ticket.frame());
  return Json{{"answer", "42"}};
}
// Logged before the hook, so a test can wait for this entry and know the quit has reached shutdown
// while the hook still holds it.
void RecordingServices::shutdown_desktop_services(fw::AppHandle&) {
  log_->add("services.shutdown_desktop_services");
  if (on_shutdown) on_shutdown();
}

// Bridge.
std::vector<std::string> RecordingBridge::stored_tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}
void RecordingBridge::register_state(fw::AppHandle&) { log_->add("bridge.register_state"); }
bool RecordingBridge::is_off(fw::AppHandle&) { return off.load(); }
void RecordingBridge::toggle_bridge(fw::AppHandle&) { log_->add("bridge.toggle_bridge"); }
void RecordingBridge::release_bridge_watcher(fw::AppHandle&) { log_->add("bridge.release_bridge_watcher"); }
void RecordingBridge::stop_bridge_quietly(fw::AppHandle&) {
  log_->add("bridge.stop_bridge_quietly");
  // The entry is already in the log when this throws, so a test can confirm the stop was attempted
  // and then look at what the caller did next.
  if (crash_on_stop) throw std::runtime_error("bridge stop failed");
}
void RecordingBridge::set_view(BridgeView view) {
  std::lock_guard lock(mutex_);
  view_ = std::move(view);
}
void RecordingBridge::set_token_state(TokenState state) {
  std::lock_guard lock(mutex_);
  token_state_ = std::move(state);
}
BridgeView RecordingBridge::bridge_view(fw::AppHandle&) {
  std::lock_guard lock(mutex_);
  return view_;
}
bool RecordingBridge::staad_installed() { return installed.load(); }
TokenState RecordingBridge::token_state() {
  log_->add("bridge.token_state");
  // The hook runs before the lock is taken: it may block without holding up set_token_state, or
  // call it itself, and the answer returned below includes that change.
  if (on_token_state) on_token_state();
  std::lock_guard lock(mutex_);
  return token_state_;
}
void RecordingBridge::watch_bridge(fw::AppHandle&) { log_->add("bridge.watch_bridge"); }
void RecordingBridge::spawn_bridge_check(fw::AppHandle&) { log_->add("bridge.spawn_bridge_check"); }
// Only the wish is recorded. `off` stays as the test set it, so is_off() does not change after
// this call.
void RecordingBridge::set_bridge_enabled(fw::AppHandle&, bool wish) {
  log_->add(std::string("bridge.set_bridge_enabled ") + (wish ? "true" : "false"));
}
// Of the answer, only `enabled` follows `off`; the other fields are fixed. The call leaves no log
// entry.
Json RecordingBridge::bridge_settings_state(fw::AppHandle&) {
  if (crash) throw std::runtime_error("bridge state lock lost");
  return Json{{"enabled", !off.load()}, {"available", false}, {"line", "Off"}, {"detail", nullptr}};
}
Json RecordingBridge::call_bridge_tool(fw::AppHandle&, const std::optional<std::string>& tool,
                                       const std::optional<Json>& arguments) {
  // Throws before logging, so a crashed tool call leaves no entry, unlike a crashed
  // store_bridge_token.
  if (crash) throw std::runtime_error("bridge pipe broke");
  log_->add("bridge.call_bridge_tool " + tool.value_or("<list>") + " " +
            (arguments ? arguments->dump() : std::string("<none>")));
  return Json{{"tools", Json::array()}};
}
// Every attempt is logged, but only a successful one reaches stored_tokens(). The entry carries no
// token text, and `crash` takes precedence over token_store_error.
base::Result<void> RecordingBridge::store_bridge_token(const std::string& token) {
  log_->add("bridge.store_bridge_token");
  if (crash) throw std::runtime_error("keyring connection dropped");
  if (token_store_error) return base::fail(*token_store_error);
  std::lock_guard lock(mutex_);
  tokens_.push_back(token);
  return {};
}
// Fails on every call, so a caller always takes its failure path with this fake; stored tokens are
// left as they are.
base::Result<void> RecordingBridge::forget_bridge_token() {
  log_->add("bridge.forget_bridge_token");
  return base::fail("the credential store is locked");
}
void RecordingBridge::emit_token_state(fw::AppHandle&) { log_->add("bridge.emit_token_state"); }
base::Result<Json> RecordingBridge::parse_send_request(std::string_view payload) {
  // With exceptions turned off, malformed text gives a discarded value that is not an object.
  // Broken JSON, an array and an object without `tool` therefore all end in the same error below.
  // The type of `tool` is not checked.
  const Json value = Json::parse(payload, nullptr, false);
  if (!value.is_object() || !value.contains("tool")) return base::fail("missing field `tool`");
  return value;
}
void RecordingBridge::run_send(fw::AppHandle&, const Json& request) {
  // Needs a request that passed parse_send_request: indexing a const object with a missing key is
  // undefined. dump() keeps the JSON quotes, so {"tool":"x"} is logged as bridge.run_send "x".
  log_->add("bridge.run_send " + request["tool"].dump());
}
void RecordingBridge::spawn_census(fw::AppHandle&) { log_->add("bridge.spawn_census"); }

// Windows.
base::Result<void> RecordingWindows::build_main_window(fw::AppHandle& app, const std::string& origin) {
  log_->add("windows.build_main_window " + origin);
  // Returns before any window exists, so a failed build leaves the log entry but no main window.
  if (main_window_error) return base::fail(*main_window_error);
  ORLIX_TRY(auto window, app.create_window({.label = std::string(kMainWindowLabel),
                                            .url = std::string(fw::kDefaultLocalPageBase) + std::string(kBlankPageName),
                                            .title = std::string(kMainTitle),
                                            .inner_size = fw::LogicalSize{kMainWidth, kMainHeight},
                                            .min_inner_size = fw::LogicalSize{kMainMinWidth, kMainMinHeight}}));
  // A failed navigation is returned as this build's error, although the window has already been
  // created by then.
  return window->navigate(origin + std::string(kWorkspaceAddressPath));
}
void RecordingWindows::show_main_window(fw::AppHandle& app) {
  // The qualifier picks the free function; an unqualified name would find this method and recurse
  // without end. Logging comes after it, so the entry means the show call has returned.
  app::show_main_window(app);
  log_->add("windows.show_main_window");
}
void RecordingWindows::capture_main_placement(fw::AppHandle&, fw::Window&) {
  log_->add("windows.capture_main_placement");
}
base::Result<void> RecordingWindows::build_tray(fw::AppHandle&) {
  log_->add("windows.build_tray");
  if (tray_error) return base::fail(*tray_error);
  return {};
}
void RecordingWindows::return_main_to(fw::AppHandle& app, std::string_view path) {
  // Logged before the real function runs, so the entry marks the request, not its completion.
  log_->add("windows.return_main_to " + std::string(path));
  app::return_main_to(app, path);
}
void RecordingWindows::open_settings_window(fw::AppHandle&) { log_->add("windows.open_settings_window"); }
base::Result<void> RecordingWindows::open_update_window(fw::AppHandle& app, const std::string& version) {
  // A bare card, at most one, as the real one: a test sees whether it is there.
  if (!app.get_window(kUpdateCardLabel)) {
    (void)app.create_window({.label = std::string(kUpdateCardLabel),
                             .url = std::string(fw::kDefaultLocalPageBase) + "update.html",
                             .title = update::update_ready_title(version)});
  }
  log_->add("windows.open_update_window " + version);
  return {};
}
void RecordingWindows::close_update_window(fw::AppHandle& app) {
  // With no card open there is nothing to close, but the call is still logged.
  if (auto card = app.get_window(kUpdateCardLabel)) (void)card->close();
  log_->add("windows.close_update_window");
}
void RecordingWindows::refresh_tray_menu(fw::AppHandle&) { log_->add("windows.refresh_tray_menu"); }
void RecordingWindows::open_sign_in_callback(fw::AppHandle&, const std::string& link) {
  log_->add("windows.open_sign_in_callback " + link);
}

// Updates.
fw::BlockingFuture<update::UpdateStatus> RecordingUpdates::check_update_status(fw::AppHandle& app) {
  // Logged on the calling thread when the check is requested, not when the blocking task runs or
  // its future is read.
  log_->add("updates.check_update_status");
  return app.runtime().spawn_blocking([] { return update::UpdateStatus::not_configured(); });
}
// Without a Shell state, or if its status cannot be locked, nothing is stored but the call is
// still logged. The guard is released before logging, so a test woken by the entry can lock the
// status itself.
void RecordingUpdates::store_update_status(fw::AppHandle& app, const update::UpdateStatus& status) {
  if (auto shell = app.try_state<Shell>()) {
    if (auto held = shell->update_status().lock()) **held = status;
  }
  log_->add("updates.store_update_status");
}
void RecordingUpdates::run_update_check(fw::AppHandle&) { log_->add("updates.run_update_check"); }
void RecordingUpdates::install_update(fw::AppHandle& app) {
  // Must precede exit so that the entry exists once the program starts to end.
  log_->add("updates.install_update");
  app.exit(0);
}

// Host.
shell::ProxyConfig RecordingHost::read_proxy() {
  log_->add("host.read_proxy");
  // Runs before `proxy` is copied into the result, so a hook may still change what this call
  // returns.
  if (on_read_proxy) on_read_proxy();
  return proxy;
}
std::unique_ptr<shell::DesktopSettingsStore> RecordingHost::open_settings() {
  log_->add("host.open_settings");
  // Both branches are wrapped in the Result type because a string and a failure have no common
  // type for the conditional. With no path the store receives the error itself, so the caller
  // still gets a store, not null.
  base::Result<std::string> path = settings_path ? base::Result<std::string>(*settings_path)
                                                 : base::Result<std::string>(base::fail("no settings file in this test"));
  return std::make_unique<shell::DesktopSettingsStore>(platform::system_files(), std::move(path));
}
// Ignores the configuration and returns a copy of data_folder, which a test can set to an error to
// make set-up's lookup fail.
base::Result<std::string> RecordingHost::local_data_folder(const fw::AppConfig&) {
  log_->add("host.local_data_folder");
  return data_folder;
}

// The fakes are built from the member `log`, not from log_in, which is empty once moved. This
// relies on `log` being declared first in the struct, since members are initialised in declaration
// order.
RecordingSeams::RecordingSeams(std::shared_ptr<CallLog> log_in)
    : log(std::move(log_in)),
      tools(std::make_shared<RecordingTools>(log)),
      files(std::make_shared<RecordingFiles>(log)),
      services(std::make_shared<RecordingServices>(log)),
      bridge(std::make_shared<RecordingBridge>(log)),
      windows(std::make_shared<RecordingWindows>(log)),
      updates(std::make_shared<RecordingUpdates>(log)),
      host(std::make_shared<RecordingHost>(log)) {}

// The tools fake fills both the tools and viewer seams, and the files fake both files and
// workspace, so each pair shares one record. Every call hands out the same fakes, so a test can go
// on steering and reading them through this struct.
Seams RecordingSeams::seams() const {
  return Seams{.tools = tools, .viewer = tools, .files = files, .workspace = files, .services = services,
               .bridge = bridge, .windows = windows, .updates = updates, .host = host};
}

}  // namespace orlix::app::testing
