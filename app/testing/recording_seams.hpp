#pragma once
// Recording stand-ins for every seam of the shell, for tests: each call is
// appended to one shared CallLog ("files.open_command_line_files", ...), so a
// test reads the order in which start-up, set-up and the dispatcher reached
// them. Behaviour that tests steer is a public field, set before the run.
// A fake changes what it keeps (opened files, the shown window) before it
// logs, so a test that waits on the log (CallLog::wait_for) sees it.
//
// Usage:
//   auto log = std::make_shared<CallLog>();
//   RecordingSeams fakes(log);
//   fakes.windows->tray_error = "no tray here";
//   auto builder = main_app_builder({.seams = fakes.seams(), ...});
//   EXPECT_THAT(log->calls(), ElementsAre(...));
//   ASSERT_TRUE(log->wait_for([&] { return log->contains("updates.run_update_check"); }));
//
// Any thread: the log and every fake have their own mutex.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/seams/seams.hpp"

namespace orlix::app::testing {

class CallLog {
 public:
  void add(std::string call);
  std::vector<std::string> calls() const;
  // Calls whose text starts with prefix, in order.
  std::vector<std::string> calls_starting(std::string_view prefix) const;
  bool contains(std::string_view call) const;
  // Waits until `done` holds, checking it now and again after each call is
  // logged (never on a timer); false when `limit` passes first, which is a
  // failure bound, not a pace. `done` runs without the log's lock held.
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable logged_;
  std::vector<std::string> calls_;
  std::uint64_t generation_ = 0;
};

class RecordingTools final : public ToolViewers, public IsolatedToolViewer {
 public:
  explicit RecordingTools(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  std::optional<std::string> viewer_error;
  // The compatibility rows the viewer was handed.
  std::vector<tool::Compatibility> viewer_table;
  // Each call's tool files (run_tools_only and open_tool_files).
  std::vector<std::vector<std::string>> opened() const;
  // Called from open_tool_files: lets a test hold the application handle.
  std::function<void(fw::AppHandle&)> on_open_tool_files;

  base::Result<void> run_isolated_tool_viewer(fw::AppContext context,
                                              std::vector<tool::Compatibility> table) override;
  void run_tools_only(const std::vector<std::string>& tool_files, const std::string& working_folder,
                      fw::Dialogs* dialogs) override;
  void manage_states(fw::AppBuilder& builder) override;
  void open_tool_files(fw::AppHandle& app, const std::vector<std::string>& tool_files,
                       const std::string& working_folder) override;
  void start_tool_reaper(fw::AppHandle& app) override;

 private:
  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> opened_;
};

// Local files and the workspace, both logged as "files.".
class RecordingFiles final : public LocalFiles, public Workspace {
 public:
  explicit RecordingFiles(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  // Steer the blocking steps; the default answers {"kind":"ok"}.
  std::function<base::RecordResult<Json>(const files::FilesRequest&)> on_files_request;
  // Gets the request as read (pick_folder for the picker).
  std::function<base::RecordResult<Json>(const workspace::WorkspaceRequest&)> on_workspace_request;
  std::vector<std::pair<std::vector<std::string>, std::string>> opened() const;

  void manage_states(fw::AppBuilder& builder) override;
  void open_command_line_files(fw::AppHandle& app, const std::vector<std::string>& arguments,
                               const std::string& working_folder) override;
  base::RecordResult<Json> handle_files_request(fw::AppHandle& app, const files::FilesRequest& request) override;
  void load_workspace_state(fw::AppHandle& app, const std::string& recent_folders_path) override;
  base::RecordResult<Json> pick_workspace_folder(fw::AppHandle& app) override;
  base::RecordResult<Json> handle_workspace_request(fw::AppHandle& app,
                                                    const workspace::WorkspaceRequest& request) override;

 private:
  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::vector<std::string>, std::string>> opened_;
};

// Questions are admitted by a real assistant slot (ids, cancel, size, one
// at a time); the relay is steered. The default status is "off".
class RecordingServices final : public Services {
 public:
  explicit RecordingServices(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  std::atomic<bool> enabled{false};
  std::function<services::ServicesStatus(const services::ServicesRequest&)> on_services_request;
  // Gets the frame the worker would have got.
  std::function<base::Result<Json>(const Json&)> on_relay;
  // Runs inside the quit's shutdown, after it is logged: a test holds the
  // quit there.
  std::function<void()> on_shutdown;
  // Whether a question holds the assistant's slot.
  bool question_in_flight() const { return assistant_.in_flight(); }

  void register_services_state(fw::AppHandle& app) override;
  void register_ollama_state(fw::AppHandle& app) override;
  bool services_enabled(fw::AppHandle& app) override;
  services::ServicesStatus handle_services_request(fw::AppHandle& app,
                                                   const services::ServicesRequest& request) override;
  OllamaAdmission admit_ollama_request(fw::AppHandle& app, const std::string& id,
                                       const services::OllamaRequest& request) override;
  base::Result<Json> relay_ollama_request(fw::AppHandle& app, const services::OllamaTicket& ticket) override;
  void shutdown_desktop_services(fw::AppHandle& app) override;

 private:
  std::shared_ptr<CallLog> log_;
  services::Ollama assistant_{{}};
};

class RecordingBridge final : public Bridge {
 public:
  explicit RecordingBridge(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  std::atomic<bool> off{true};
  // The blocking calls (settings state, tool calls, the token's store)
  // throw while set.
  std::atomic<bool> crash{false};
  // stop_bridge_quietly throws while set.
  std::atomic<bool> crash_on_stop{false};
  std::optional<std::string> token_store_error;
  std::vector<std::string> stored_tokens() const;
  // What bridge_view, staad_installed and token_state answer.
  void set_view(BridgeView view);
  std::atomic<bool> installed{false};
  void set_token_state(TokenState state);
  // Runs inside token_state (on the caller's thread) before it answers:
  // lets a test hold a Settings opening while it gathers its values.
  std::function<void()> on_token_state;

  void register_state(fw::AppHandle& app) override;
  bool is_off(fw::AppHandle& app) override;
  void toggle_bridge(fw::AppHandle& app) override;
  void release_bridge_watcher(fw::AppHandle& app) override;
  void stop_bridge_quietly(fw::AppHandle& app) override;
  BridgeView bridge_view(fw::AppHandle& app) override;
  bool staad_installed() override;
  TokenState token_state() override;
  void watch_bridge(fw::AppHandle& app) override;
  void spawn_bridge_check(fw::AppHandle& app) override;
  void set_bridge_enabled(fw::AppHandle& app, bool wish) override;
  Json bridge_settings_state(fw::AppHandle& app) override;
  Json call_bridge_tool(fw::AppHandle& app, const std::optional<std::string>& tool,
                        const std::optional<Json>& arguments) override;
  base::Result<void> store_bridge_token(const std::string& token) override;
  base::Result<void> forget_bridge_token() override;
  void emit_token_state(fw::AppHandle& app) override;
  base::Result<Json> parse_send_request(std::string_view payload) override;
  void run_send(fw::AppHandle& app, const Json& request) override;
  void spawn_census(fw::AppHandle& app) override;

 private:
  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  std::vector<std::string> tokens_;
  BridgeView view_;
  TokenState token_state_{.line = "No token yet — mint one in Orlix and hand it over", .can_forget = false};
};

// Records, with a bare `main` on the backend: the blank page, then the
// workspace, with no menu and no navigation policy, so a test can send it
// anywhere. Show and the way back from the wait page are the real ones.
// The update card is a bare window `update` titled as the real one, opened
// at most once and closed again.
class RecordingWindows final : public ShellWindows {
 public:
  explicit RecordingWindows(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  std::optional<std::string> main_window_error;
  std::optional<std::string> tray_error;

  base::Result<void> build_main_window(fw::AppHandle& app, const std::string& origin) override;
  void show_main_window(fw::AppHandle& app) override;
  void capture_main_placement(fw::AppHandle& app, fw::Window& window) override;
  base::Result<void> build_tray(fw::AppHandle& app) override;
  void return_main_to(fw::AppHandle& app, std::string_view path) override;
  void open_settings_window(fw::AppHandle& app) override;
  base::Result<void> open_update_window(fw::AppHandle& app, const std::string& version) override;
  void close_update_window(fw::AppHandle& app) override;
  void refresh_tray_menu(fw::AppHandle& app) override;
  void open_sign_in_callback(fw::AppHandle& app, const std::string& link) override;

  static constexpr std::string_view kUpdateCardLabel = "update";

 private:
  std::shared_ptr<CallLog> log_;
};

// The check says "not configured"; a stored status really goes into Shell;
// the install ends the program.
class RecordingUpdates final : public Updates {
 public:
  explicit RecordingUpdates(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  fw::BlockingFuture<update::UpdateStatus> check_update_status(fw::AppHandle& app) override;
  void store_update_status(fw::AppHandle& app, const update::UpdateStatus& status) override;
  void run_update_check(fw::AppHandle& app) override;
  void install_update(fw::AppHandle& app) override;

 private:
  std::shared_ptr<CallLog> log_;
};

// Fixed proxy, a settings store on a path the test chooses (or none), and
// a data folder (or an error).
class RecordingHost final : public ShellHost {
 public:
  explicit RecordingHost(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  shell::ProxyConfig proxy;
  std::optional<std::string> settings_path;  // none: in memory only
  base::Result<std::string> data_folder = std::string("/nonexistent/orlix-data");
  // Called at read_proxy: lets a test look at the framework at that moment.
  std::function<void()> on_read_proxy;

  shell::ProxyConfig read_proxy() override;
  std::unique_ptr<shell::DesktopSettingsStore> open_settings() override;
  base::Result<std::string> local_data_folder(const fw::AppConfig& config) override;

 private:
  std::shared_ptr<CallLog> log_;
};

struct RecordingSeams {
  explicit RecordingSeams(std::shared_ptr<CallLog> log);
  std::shared_ptr<CallLog> log;
  std::shared_ptr<RecordingTools> tools;
  std::shared_ptr<RecordingFiles> files;
  std::shared_ptr<RecordingServices> services;
  std::shared_ptr<RecordingBridge> bridge;
  std::shared_ptr<RecordingWindows> windows;
  std::shared_ptr<RecordingUpdates> updates;
  std::shared_ptr<RecordingHost> host;
  Seams seams() const;
};

}  // namespace orlix::app::testing
