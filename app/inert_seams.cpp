/*
 * Provides minimal implementations of the shell's seams and bundles them into one Seams value.
 * Requests go through two steps: a read method checks the shape of the JSON, and the matching
 * handler then answers with a failure carrying kPartMissing, so malformed input is told apart from
 * a missing part. The window and update classes keep no state of their own; they look up the
 * managed Shell and the windows by label at each call, and do nothing when what they need is
 * absent. The local-file half is built by make_local_files around the inert workspace.
 */
#include "app/inert_seams.hpp"

#include <cstdio>
#include <string>

#include "app/files/local_files.hpp"
#include "app/shell_state.hpp"
#include "app/trusted_caller.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/system_proxy/gsettings_proxy_reader.hpp"

namespace orlix::app {
namespace {

// Gives back a copy of the value when it is a JSON object, even an empty one; an array, string or
// null fails. No field is checked here.
base::Result<Json> require_object(const Json& value) {
  if (!value.is_object()) return base::fail("expected an object");
  return value;
}

class SystemShellHost final : public ShellHost {
 public:
  shell::ProxyConfig read_proxy() override {
    const shell::ProxyConfig env = shell::read_proxy_env(platform::process_environment());
    // Opened anew on each call and kept in a named local, because read_system_proxy borrows the
    // raw pointer and the reader must outlive that call.
    auto reader = platform::open_gsettings_proxy_reader();
    return shell::merge_proxy_config(env, shell::read_system_proxy(reader.get()));
  }
  std::unique_ptr<shell::DesktopSettingsStore> open_settings() override {
    return std::make_unique<shell::DesktopSettingsStore>(
        platform::system_files(), shell::desktop_settings_path(platform::process_environment()));
  }
  base::Result<std::string> local_data_folder(const fw::AppConfig& config) override {
    // A failed lookup returns from here with its error. With data "/d" and identifier "x" the
    // result is "/d/x"; this method only forms the path and creates no folder.
    ORLIX_TRY(std::string data, platform::data_folder(platform::process_environment()));
    return data + "/" + config.identifier;
  }
};

class BasicShellWindows final : public ShellWindows {
 public:
  base::Result<void> build_main_window(fw::AppHandle& app, const std::string& origin) override {
    fw::WindowOptions options;
    options.label = std::string(kMainWindowLabel);
    options.url = std::string(fw::kDefaultLocalPageBase) + std::string(kBlankPage);
    options.title = std::string(kMainWindowTitle);
    options.inner_size = fw::LogicalSize{1440, 900};
    options.min_inner_size = fw::LogicalSize{880, 600};
    // The window is made on the local page before the origin is contacted, so a failed navigation
    // below returns an error while the window already exists. The options are moved from and must
    // not be read afterwards.
    ORLIX_TRY(auto window, app.create_window(std::move(options)));
    return window->navigate(origin + std::string(kWorkspacePath));
  }
  void show_main_window(fw::AppHandle& app) override {
    auto window = app.get_window(kMainWindowLabel);
    // Without a main window there is nothing to raise. The results of the three calls below are
    // dropped, so a failure in one does not stop the next.
    if (!window) return;
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
  }
  void capture_main_placement(fw::AppHandle&, fw::Window&) override {}
  // Reports success although no tray exists, so the result alone does not tell a caller whether
  // there is one.
  base::Result<void> build_tray(fw::AppHandle&) override { return {}; }
  void return_main_to(fw::AppHandle& app, std::string_view path) override {
    auto shell = app.try_state<Shell>();
    auto window = app.get_window(kMainWindowLabel);
    // Needs both the managed Shell, for the origin, and the window. The path must start with a
    // slash, since nothing is put between the two strings.
    if (shell && window) (void)window->navigate(shell->origin() + std::string(path));
  }
  void close_update_window(fw::AppHandle& app) override {
    if (auto window = app.get_window("update")) (void)window->close();
  }
  void open_sign_in_callback(fw::AppHandle&, const std::string&) override {}
};

class UnconfiguredUpdates final : public Updates {
 public:
  void run_update_check(fw::AppHandle& app) override {
    auto shell = app.try_state<Shell>();
    if (!shell) return;
    // Written only if the lock is obtained, and the lock result lives until the end of this
    // statement. The whole status is replaced, so details from an earlier state do not linger.
    if (auto status = shell->update_status().lock()) **status = {UpdateStatus::Kind::not_configured, {}};
  }
  void install_update(fw::AppHandle& app) override { app.exit(0); }
};

class InertToolViewers final : public ToolViewers {
 public:
  base::Result<void> run_isolated_tool_viewer(fw::AppContext) override { return base::fail(std::string(kPartMissing)); }
  void run_tools_only(const std::vector<std::string>& tool_files, const std::string&) override {
    // Prints one line per file and nothing for an empty list. The working folder is ignored, so a
    // relative path appears just as it was given.
    for (const auto& file : tool_files)
      std::fprintf(stderr, "Orlix Desktop: the tool file was not opened \xE2\x80\x94 %s: %s\n", file.c_str(),
                   std::string(kPartMissing).c_str());
  }
  void manage_states(fw::AppBuilder&) override {}
  void open_tool_files(fw::AppHandle&, const std::vector<std::string>& tool_files, const std::string& cwd) override {
    // The application handle is not used: files opened in a running application are reported the
    // same way as in a tools-only start.
    run_tools_only(tool_files, cwd);
  }
  void start_tool_reaper(fw::AppHandle&) override {}
};

// The folder half of LocalFiles; the local-file half is real (app/files),
// which takes only the workspace calls from here.
class InertWorkspace final : public LocalFiles {
 public:
  void manage_states(fw::AppBuilder&) override {}
  void open_command_line_files(fw::AppHandle&, const std::vector<std::string>&, const std::string&) override {}
  void load_workspace_state(fw::AppHandle&, const std::string&) override {}
  base::Result<Json> read_files_request(const Json& value) override { return require_object(value); }
  base::RecordResult<Json> handle_files_request(fw::AppHandle&, const Json&) override {
    return base::fail_record("unavailable", std::string(kPartMissing));
  }
  base::Result<WorkspaceRequest> read_workspace_request(const Json& value) override {
    ORLIX_TRY(Json object, require_object(value));
    // Testing contains first matters: on this mutable object, indexing a missing key would insert
    // a null into the value passed on. {"action":"pick_folder"} gives true; {} or any other action
    // gives false and is still accepted.
    const bool picker = object.contains("action") && object["action"] == "pick_folder";
    // The flag was computed above because the object is moved away here.
    return WorkspaceRequest{.pick_folder = picker, .value = std::move(object)};
  }
  base::RecordResult<Json> pick_workspace_folder(fw::AppHandle&, const Json&) override {
    return base::fail_record("unavailable", std::string(kPartMissing));
  }
  base::RecordResult<Json> handle_workspace_request(fw::AppHandle&, const Json&) override {
    return base::fail_record("unavailable", std::string(kPartMissing));
  }
};

class InertServices final : public Services {
 public:
  void register_services_state(fw::AppHandle&) override {}
  void register_ollama_state(fw::AppHandle&) override {}
  bool services_enabled(fw::AppHandle&) override { return false; }
  base::Result<Json> read_services_request(const Json& value) override { return require_object(value); }
  base::Result<Json> handle_services_request(fw::AppHandle&, const Json&) override {
    return base::fail(std::string(kPartMissing));
  }
  base::Result<Json> read_ollama_request(const Json& value) override { return require_object(value); }
  std::optional<base::Result<Json>> answer_without_relay(fw::AppHandle&, const std::string&, const Json&) override {
    // The optional is filled, with a failure inside: the question counts as answered, which an
    // empty optional would not say.
    return base::Result<Json>(base::fail(std::string(kPartMissing)));
  }
  base::Result<Json> relay_ollama_request(fw::AppHandle&, const Json&, const std::string&) override {
    return base::fail(std::string(kPartMissing));
  }
  void shutdown_desktop_services(fw::AppHandle&) override {}
};

class InertBridge final : public Bridge {
 public:
  void register_state(fw::AppHandle&) override {}
  // Constant, and in step with the "enabled": false of bridge_settings_state; toggle_bridge and
  // set_bridge_enabled change neither.
  bool is_off(fw::AppHandle&) override { return true; }
  void toggle_bridge(fw::AppHandle&) override {}
  void release_bridge_watcher(fw::AppHandle&) override {}
  void stop_bridge_quietly(fw::AppHandle&) override {}
  base::Result<BridgeSettingsRequest> read_settings_request(const Json& value) override {
    // The order of the tests matters: the value is const, and indexing a const object by a missing
    // key is not allowed, so contains guards each lookup.
    if (!value.is_object() || !value.contains("operation")) return base::fail("missing field `operation`");
    if (value["operation"] == "get_state") return BridgeSettingsRequest{};
    // The type test keeps get<bool> from throwing. {"operation":"set_enabled","enabled":"true"}
    // holds a string, so it falls through to the error below.
    if (value["operation"] == "set_enabled" && value.contains("enabled") && value["enabled"].is_boolean())
      return BridgeSettingsRequest{.set_enabled = value["enabled"].get<bool>()};
    return base::fail("unknown operation or missing `enabled`");
  }
  void set_bridge_enabled(fw::AppHandle&, bool) override {}
  Json bridge_settings_state(fw::AppHandle&) override {
    return Json{{"enabled", false}, {"available", false}, {"line", "Off"}, {"detail", nullptr}};
  }
  // The return type has no error channel, so the failure travels inside the JSON as "ok": false
  // with the sentence.
  Json call_bridge_tool(fw::AppHandle&, const std::optional<std::string>&, const std::optional<Json>&) override {
    return Json{{"ok", false}, {"error", std::string(kPartMissing)}};
  }
  base::Result<void> store_bridge_token(const std::string&) override { return base::fail(std::string(kPartMissing)); }
  // Succeeds because store_bridge_token above refuses every token, which leaves nothing to remove.
  base::Result<void> forget_bridge_token() override { return {}; }
  void emit_token_state(fw::AppHandle&) override {}
  base::Result<Json> parse_send_request(std::string_view) override { return base::fail(std::string(kPartMissing)); }
  void run_send(fw::AppHandle&, const Json&) override {}
  void spawn_census(fw::AppHandle&) override {}
};

}  // namespace

std::shared_ptr<ShellHost> system_shell_host() { return std::make_shared<SystemShellHost>(); }
std::shared_ptr<ShellWindows> basic_shell_windows() { return std::make_shared<BasicShellWindows>(); }
std::shared_ptr<Updates> unconfigured_updates() { return std::make_shared<UnconfiguredUpdates>(); }

// Replace members before handing the bundle on: main_app_builder's callbacks hold copies of it,
// and these keep pointing at the parts they were copied with.
Seams inert_seams() {
  return Seams{.tools = std::make_shared<InertToolViewers>(),
               .files = make_local_files({.workspace = std::make_shared<InertWorkspace>()}),
               .services = std::make_shared<InertServices>(),
               .bridge = std::make_shared<InertBridge>(),
               .windows = basic_shell_windows(),
               .updates = unconfigured_updates(),
               .host = system_shell_host()};
}

}  // namespace orlix::app
