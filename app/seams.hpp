#pragma once
// The shell's seams to the parts it wires but does not own: local worksheets
// and folders, the tool viewer, the desktop services and assistant, the STAAD
// bridge, and the shell's own windows, tray and update card. Each is a small
// interface; start-up, set-up, the event listeners and the command dispatcher
// call only these, so a module that lands replaces one implementation and
// nothing else changes.
//
// Guarantees every implementation keeps:
//   - Requests arrive as the JSON value the page sent under `request`; the
//     read_* calls say whether it reads (their error is the reason, which the
//     dispatcher wraps into the framework's invalid-argument text).
//   - Calls named "handle_*", "relay_*", "pick_*", "call_*", "run_send" block
//     and run on the blocking pool or a thread of their own, never on the UI
//     thread.
//   - Nothing here throws on purpose; an exception that escapes a blocking
//     step is that step's failure (the dispatcher answers its fixed sentence).
// Thread: as stated per call; implementations guard their own state.
//
// Usage:
//   Seams seams = inert_seams();                    // what this build has
//   seams.bridge = std::make_shared<RealBridge>();  // a module that landed
//   auto builder = main_app_builder({.seams = seams, ...});

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/shell/proxy_config.hpp"
#include "core/shell/settings_file.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

using Json = nlohmann::ordered_json;

// Standalone tool viewer: launcher, reaper and viewer process.
class ToolViewers {
 public:
  virtual ~ToolViewers() = default;
  // The viewer process's whole life. An error text is the viewer's reason it
  // could not run; the entry point decides what the user sees.
  virtual base::Result<void> run_isolated_tool_viewer(fw::AppContext context) = 0;
  // A start with only tool files: each in a viewer of its own; returns when
  // all of them have ended.
  virtual void run_tools_only(const std::vector<std::string>& tool_files,
                              const std::string& working_folder) = 0;
  // Registers ToolChildren with the application (entry point).
  virtual void manage_states(fw::AppBuilder& builder) = 0;
  // Any thread.
  virtual void open_tool_files(fw::AppHandle& app, const std::vector<std::string>& tool_files,
                               const std::string& working_folder) = 0;
  virtual void start_tool_reaper(fw::AppHandle& app) = 0;
};

// What a workspace request asks for: the folder picker, or work in a folder.
struct WorkspaceRequest {
  bool pick_folder = false;
  Json value;
};

// Local worksheets and folders.
class LocalFiles {
 public:
  virtual ~LocalFiles() = default;
  // Registers FileState with the application (entry point).
  virtual void manage_states(fw::AppBuilder& builder) = 0;
  // Any thread. `arguments` is the program name first.
  virtual void open_command_line_files(fw::AppHandle& app, const std::vector<std::string>& arguments,
                                       const std::string& working_folder) = 0;
  // Loads the recent-folder list and registers WorkspaceState (set-up).
  virtual void load_workspace_state(fw::AppHandle& app, const std::string& recent_folders_path) = 0;

  virtual base::Result<Json> read_files_request(const Json& value) = 0;
  // The call's raw arguments as well, for a reader that must see a member
  // given twice (the parsed value keeps only one copy).
  virtual base::Result<Json> read_files_arguments(const fw::Args& args, const Json& value) {
    (void)args;
    return read_files_request(value);
  }
  // Success: the response value; failure: the FileError record.
  virtual base::RecordResult<Json> handle_files_request(fw::AppHandle& app, const Json& request) = 0;
  virtual base::Result<WorkspaceRequest> read_workspace_request(const Json& value) = 0;
  virtual base::RecordResult<Json> pick_workspace_folder(fw::AppHandle& app, const Json& request) = 0;
  virtual base::RecordResult<Json> handle_workspace_request(fw::AppHandle& app, const Json& request) = 0;
};

// Desktop services runtime and the Ollama assistant.
class Services {
 public:
  virtual ~Services() = default;
  virtual void register_services_state(fw::AppHandle& app) = 0;  // status "off"
  virtual void register_ollama_state(fw::AppHandle& app) = 0;    // nothing in flight
  // The enabled flag, read without the services lock.
  virtual bool services_enabled(fw::AppHandle& app) = 0;

  virtual base::Result<Json> read_services_request(const Json& value) = 0;
  // Success: the services status as JSON; failure: a sentence.
  virtual base::Result<Json> handle_services_request(fw::AppHandle& app, const Json& request) = 0;

  virtual base::Result<Json> read_ollama_request(const Json& value) = 0;
  // Answers what needs no worker (a bad id, a cancel, a second question
  // while one is in flight); nothing means: relay it.
  virtual std::optional<base::Result<Json>> answer_without_relay(fw::AppHandle& app,
                                                                 const std::string& id,
                                                                 const Json& request) = 0;
  virtual base::Result<Json> relay_ollama_request(fw::AppHandle& app, const Json& request,
                                                  const std::string& id) = 0;
  // Never fails; waits for the runtime to drain.
  virtual void shutdown_desktop_services(fw::AppHandle& app) = 0;
};

// A DesktopSettingsRequest: "get_state", or "set_enabled" with its wish.
struct BridgeSettingsRequest {
  std::optional<bool> set_enabled;
};

// The STAAD bridge.
class Bridge {
 public:
  virtual ~Bridge() = default;
  virtual void register_state(fw::AppHandle& app) = 0;  // state Off
  // bridge_snapshot is Off (also when Bridge is not registered).
  virtual bool is_off(fw::AppHandle& app) = 0;
  virtual void toggle_bridge(fw::AppHandle& app) = 0;
  virtual void release_bridge_watcher(fw::AppHandle& app) = 0;
  virtual void stop_bridge_quietly(fw::AppHandle& app) = 0;

  virtual base::Result<BridgeSettingsRequest> read_settings_request(const Json& value) = 0;
  virtual void set_bridge_enabled(fw::AppHandle& app, bool wish) = 0;
  // {enabled, available, line, detail}; never fails.
  virtual Json bridge_settings_state(fw::AppHandle& app) = 0;
  // The reply carries the bridge's own failures; never fails.
  virtual Json call_bridge_tool(fw::AppHandle& app, const std::optional<std::string>& tool,
                                const std::optional<Json>& arguments) = 0;

  // The credential store's error text is the page's answer as it stands.
  virtual base::Result<void> store_bridge_token(const std::string& token) = 0;
  virtual base::Result<void> forget_bridge_token() = 0;
  virtual void emit_token_state(fw::AppHandle& app) = 0;

  virtual base::Result<Json> parse_send_request(std::string_view payload) = 0;
  // Runs a one-shot send to its end on the calling thread.
  virtual void run_send(fw::AppHandle& app, const Json& request) = 0;
  virtual void spawn_census(fw::AppHandle& app) = 0;
};

// The shell's own windows and tray.
class ShellWindows {
 public:
  virtual ~ShellWindows() = default;
  // UI thread. An error fails the start.
  virtual base::Result<void> build_main_window(fw::AppHandle& app, const std::string& origin) = 0;
  // Any thread; errors ignored.
  virtual void show_main_window(fw::AppHandle& app) = 0;
  // UI thread, on the main window's close request.
  virtual void capture_main_placement(fw::AppHandle& app, fw::Window& window) = 0;
  // UI thread. An error is written to stderr and the program runs without a tray.
  virtual base::Result<void> build_tray(fw::AppHandle& app) = 0;
  virtual void return_main_to(fw::AppHandle& app, std::string_view path) = 0;
  virtual void close_update_window(fw::AppHandle& app) = 0;
  virtual void open_sign_in_callback(fw::AppHandle& app, const std::string& link) = 0;
};

// The update check and the install on the way out.
class Updates {
 public:
  virtual ~Updates() = default;
  // Runs as a task of its own; stores and reports its result.
  virtual void run_update_check(fw::AppHandle& app) = 0;
  // Started by the quit path when an update is available; always ends the
  // program (exit code 0).
  virtual void install_update(fw::AppHandle& app) = 0;
};

// What set-up reads from the system.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // The environment first, then the system settings. Never fails.
  virtual shell::ProxyConfig read_proxy() = 0;
  // desktop.json, loaded once. Never fails.
  virtual std::unique_ptr<shell::DesktopSettingsStore> open_settings() = 0;
  // The per-user application-data folder (XDG data home + identifier).
  virtual base::Result<std::string> local_data_folder(const fw::AppConfig& config) = 0;
};

struct Seams {
  std::shared_ptr<ToolViewers> tools;
  std::shared_ptr<LocalFiles> files;
  std::shared_ptr<Services> services;
  std::shared_ptr<Bridge> bridge;
  std::shared_ptr<ShellWindows> windows;
  std::shared_ptr<Updates> updates;
  std::shared_ptr<ShellHost> host;
};

}  // namespace orlix::app
