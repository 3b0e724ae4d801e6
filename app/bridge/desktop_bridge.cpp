/*
 * Adapts the program's Bridge seam to the bridge_tool::Bridge kept in the application's managed
 * state. Seam calls look that bridge up and forward to it, while its events, tray refreshes,
 * launch plans and threads come back through a host object handed over at creation. Both
 * directions share one constant wiring record, so the serve process and the send runs start the
 * same program through the same job host. register_state has to come first: until it has run, the
 * bridge reads as off and the forwarding calls do nothing. Token calls and send runs work on the
 * credential store instead, with or without a registered bridge.
 */
#include "app/bridge/desktop_bridge.hpp"

#include <string_view>
#include <thread>
#include <utility>

#include "app/context/app_context.hpp"
#include "app/shell/shell_state.hpp"
#include "app/shell/window_events.hpp"
#include "app/token/bridge_token_store.hpp"
#include "core/bridge_tool/send_request.hpp"
#include "core/bridge_tool/send_run.hpp"
#include "core/bridge_tool/settings_state.hpp"
#include "core/bridge_tool/tool_results.hpp"
#include "core/supervisor/staad_installed.hpp"
#include "framework/app/program_folder.hpp"
#include "platform/job_host.hpp"
#include "platform/secret_service/secret_service_store.hpp"
#include "platform/thread_scheduling.hpp"

namespace orlix::app {
namespace {

constexpr std::string_view kBridgeStateEvent = "shell://bridge-state";
constexpr std::string_view kTokenStateEvent = "shell://token-state";
constexpr std::string_view kSendToolsEvent = "shell://send-tools";
constexpr std::string_view kSendReportEvent = "shell://send-report";

// An unreadable program folder gives an empty string, since there is no bare-name fallback here as
// there is for the bridge program.
std::string default_job_host() {
  auto folder = fw::program_folder();
  return folder ? *folder + "/" + std::string(platform::kJobHostProgramName) : std::string();
}

std::string default_bridge_program() {
  auto folder = fw::program_folder();
  if (!folder) return std::string(supervisor::kBridgeProgramName);
  return supervisor::bridge_exe_path(*folder + "/");
}

// What the bridge's host and the send runs both need of the program.
struct BridgeWiring {
  // May be empty, and may return null; refresh_tray_menu tests for both.
  std::function<std::shared_ptr<ShellWindows>()> windows;
  std::shared_ptr<ShellHost> host;
  platform::EnvironmentLookup env;
  // Borrowed: it must outlive each holder of this record, including the host that the bridge's
  // detached threads may still be using.
  platform::Files* files;
  std::string program;
  std::string job_host;

  // Built afresh for each launch, so a run gets the proxy and folder of that moment. A missing
  // Shell leaves the proxy empty and an unreadable folder leaves nullopt; neither stops the
  // launch. host must not be null.
  supervisor::BridgeEnvInputs env_inputs(const fw::AppHandle& app) const {
    supervisor::BridgeEnvInputs inputs{.proxy = {}, .local_data_folder = std::nullopt, .files = files};
    if (auto shell = app.try_state<Shell>()) inputs.proxy = shell->proxy();
    if (auto folder = host->local_data_folder(app.config())) inputs.local_data_folder = std::move(*folder);
    return inputs;
  }
};

// A missing Shell and an unreadable settings snapshot both end as nullopt, the same answer as a
// setting that holds no address.
std::optional<std::string> read_bridge_base_url(const fw::AppHandle& app) {
  auto shell = app.try_state<Shell>();
  if (!shell) return std::nullopt;
  auto settings = shell->settings().snapshot();
  if (!settings) return std::nullopt;
  return settings->baseUrl;
}

// The side the bridge calls back into. It holds the application weakly because the application
// owns the bridge and the bridge is given this host: a strong pointer would close a cycle and keep
// all three alive. Callbacks that come after the application has gone find no handle and do
// nothing.
class AppBridgeHost final : public bridge_tool::BridgeHost {
 public:
  AppBridgeHost(std::weak_ptr<fw::AppCore> app, std::shared_ptr<const BridgeWiring> wiring)
      : app_(std::move(app)), wiring_(std::move(wiring)) {}

  void emit_bridge_state(const Json& payload) override {
    if (auto app = handle()) (void)app->emit(kBridgeStateEvent, payload);
  }
  void refresh_tray_menu() override {
    auto app = handle();
    if (!app || !wiring_->windows) return;
    if (auto windows = wiring_->windows()) windows->refresh_tray_menu(*app);
  }
  void emit_send_tools(const Json& payload) override {
    if (auto app = handle()) (void)app->emit(kSendToolsEvent, payload);
  }
  bool settings_window_open() override {
    auto app = handle();
    // Without an application the window counts as closed.
    return app && app->get_window(kSettingsWindowLabel) != nullptr;
  }
  bool staad_installed() override {
    return supervisor::staad_installed(kIdentifier, wiring_->env, *wiring_->files);
  }
  supervisor::LaunchPlan serve_plan() override {
    auto app = handle();
    // Without an application the plan still names the program, but with an empty environment set.
    // The token store is not handed over here; only run_send passes it on.
    supervisor::LaunchPlan plan =
        app ? supervisor::serve_plan(wiring_->program,
                                     supervisor::bridge_env_without_credentials(wiring_->env_inputs(*app)))
            : supervisor::serve_plan(wiring_->program, {});
    plan.job_host = wiring_->job_host;
    return plan;
  }
  // Each thread owns the bridge through its body; none is waited for.
  void start_thread(std::string_view name, std::function<void()> body) override {
    // The name is copied into a string because the caller's view may be dangling by the time the
    // detached thread reads it.
    std::thread([name = std::string(name), body = std::move(body)] {
      platform::set_current_thread_name(name);
      body();
    }).detach();
  }

 private:
  std::optional<fw::AppHandle> handle() const {
    // The lock yields a strong pointer, so the application stays alive until the callback drops
    // its handle.
    auto core = app_.lock();
    if (!core) return std::nullopt;
    return fw::AppHandle(std::move(core));
  }

  std::weak_ptr<fw::AppCore> app_;
  std::shared_ptr<const BridgeWiring> wiring_;
};

class DesktopBridge final : public Bridge {
 public:
  // Each initializer moves from a different field of options, so none reads a value already moved
  // away. Defaults replace nullopt only: a program given as an empty string stays empty.
  explicit DesktopBridge(DesktopBridgeOptions options)
      : wiring_(std::make_shared<BridgeWiring>(BridgeWiring{
            .windows = std::move(options.windows),
            .host = std::move(options.host),
            .env = std::move(options.env),
            .files = options.files,
            .program = options.bridge_program ? std::move(*options.bridge_program) : default_bridge_program(),
            .job_host = options.job_host_program ? std::move(*options.job_host_program) : default_job_host()})),
        tokens_(options.credentials ? *options.credentials : platform::secret_service_store()),
        bridge_options_(std::move(options.bridge)) {}

  void register_state(fw::AppHandle& app) override {
    bridge_tool::BridgeOptions options = bridge_options_;
    // The application's version replaces whatever the caller set. It goes into a copy, leaving the
    // stored options as they were given.
    options.client.program_version = app.package().version.to_string();
    auto bridge = bridge_tool::Bridge::create(std::make_shared<AppBridgeHost>(app.core(), wiring_), options);
    // Without its interrupt event there is no bridge: it reads as Off.
    if (bridge) app.manage(std::move(*bridge));
  }

  bool is_off(fw::AppHandle& app) override {
    auto bridge = registered_bridge(app);
    return !bridge || !bridge->bridge_snapshot().on();
  }
  void toggle_bridge(fw::AppHandle& app) override {
    if (auto bridge = registered_bridge(app)) bridge->spawn_toggle_bridge();
  }
  void release_bridge_watcher(fw::AppHandle& app) override {
    if (auto bridge = registered_bridge(app)) bridge->release_bridge_watcher();
  }
  void stop_bridge_quietly(fw::AppHandle& app) override {
    if (auto bridge = registered_bridge(app)) bridge->stop_bridge_quietly();
  }
  BridgeView bridge_view(fw::AppHandle& app) override {
    auto bridge = registered_bridge(app);
    // One snapshot feeds all four fields, so the view cannot mix two states when the bridge
    // changes meanwhile.
    const supervisor::BridgeState state = bridge ? bridge->bridge_snapshot() : supervisor::BridgeState::off();
    return BridgeView{.on = state.on(), .line = state.line(), .detail = state.detail(), .link = state.link()};
  }
  bool staad_installed() override {
    return supervisor::staad_installed(kIdentifier, wiring_->env, *wiring_->files);
  }
  TokenState token_state() override {
    const bridge_tool::TokenState state = bridge_tool::token_state_of(bridge_tool::token_status(tokens_));
    return TokenState{.line = state.line, .can_forget = state.can_forget};
  }
  void watch_bridge(fw::AppHandle& app) override {
    if (auto bridge = registered_bridge(app)) bridge->watch_bridge();
  }
  void spawn_bridge_check(fw::AppHandle& app) override {
    if (auto bridge = registered_bridge(app)) bridge->spawn_bridge_check();
  }

  void set_bridge_enabled(fw::AppHandle& app, bool wish) override {
    if (auto bridge = registered_bridge(app)) bridge->set_bridge_enabled(wish);
  }
  Json bridge_settings_state(fw::AppHandle& app) override {
    auto bridge = registered_bridge(app);
    // Even without a bridge the installed check is made, so the page still learns whether
    // STAAD.Pro is there.
    if (!bridge)
      return bridge_tool::write_settings_state(bridge_tool::settings_state_of(supervisor::BridgeState::off(),
                                                                              staad_installed()));
    return bridge_tool::write_settings_state(bridge->bridge_settings_state());
  }
  Json call_bridge_tool(fw::AppHandle& app, const std::optional<std::string>& tool,
                        const std::optional<Json>& arguments) override {
    auto bridge = registered_bridge(app);
    // The answer's shape follows the request: a named tool such as "read_nodes" gets a failed
    // call, while no tool means a listing was asked for and gets the off listing.
    if (!bridge)
      return tool ? bridge_tool::call_failed_json(bridge_tool::kBridgeOffText) : bridge_tool::tools_off_json();
    return bridge->call_bridge_tool(tool, arguments);
  }

  base::Result<void> store_bridge_token(const std::string& token) override { return tokens_.store(token); }
  base::Result<void> forget_bridge_token() override { return tokens_.forget(); }
  void emit_token_state(fw::AppHandle& app) override {
    // The status is read from the store again instead of being derived from the last store or
    // forget, so after a failed deletion the event still reports the token that remains.
    const bridge_tool::TokenState state = bridge_tool::token_state_of(bridge_tool::token_status(tokens_));
    (void)app.emit(kTokenStateEvent, bridge_tool::token_state_payload(state));
  }

  base::Result<Json> parse_send_request(std::string_view payload) override {
    // Parsing and writing back gives run_send a request in the form this same parser reads.
    ORLIX_TRY(bridge_tool::SendRunRequest request, bridge_tool::parse_send_request(payload));
    return bridge_tool::send_request_json(request);
  }
  void run_send(fw::AppHandle& app, const Json& request) override {
    // The parser takes text, so the request is dumped again. The replace handler substitutes
    // invalid UTF-8, where the default handler would throw.
    auto parsed = bridge_tool::parse_send_request(request.dump(-1, ' ', false, Json::error_handler_t::replace));
    // A request refused here starts no run and emits no report.
    if (!parsed) return;
    const bridge_tool::SendJob job = bridge_tool::make_send_job(std::move(*parsed));
    // The context borrows tokens_ and lives only for this call. run_send_job returns the report
    // that is then emitted, so the calling thread is held until the job is done. The base address
    // is read per run, so a changed setting reaches the next one.
    const bridge_tool::SendContext context{.program = wiring_->program,
                                           .job_host = wiring_->job_host,
                                           .env = wiring_->env_inputs(app),
                                           .store = &tokens_,
                                           .base_url = read_bridge_base_url(app)};
    (void)app.emit_to(kSettingsWindowLabel, kSendReportEvent, bridge_tool::run_send_job(job, context));
  }
  void spawn_census(fw::AppHandle& app) override {
    if (auto bridge = registered_bridge(app)) bridge->spawn_census();
  }

 private:
  // Shared with the host, which can outlive this object; being constant, it is read from several
  // threads without a lock.
  std::shared_ptr<const BridgeWiring> wiring_;
  CredentialTokenStore tokens_;
  bridge_tool::BridgeOptions bridge_options_;
};

}  // namespace

std::shared_ptr<Bridge> make_desktop_bridge(DesktopBridgeOptions options) {
  return std::make_shared<DesktopBridge>(std::move(options));
}

// The shared pointer keeps the bridge alive for the length of the caller's use.
std::shared_ptr<bridge_tool::Bridge> registered_bridge(const fw::AppHandle& app) {
  return app.try_state<bridge_tool::Bridge>();
}

}  // namespace orlix::app
