/*
 * Adapts the shell's service calls to two managed states: the services runtime, looked up in the
 * application on each call, and the assistant, reached through free functions. Set-up builds both
 * from the same options, and the seam itself keeps nothing else. Shell has to be managed before
 * the services state is registered, because its origin and proxy are read once at that point.
 * Calls that find no services state get a fallback answer instead of failing.
 */
#include "app/services/desktop_services_seam.hpp"

#include <utility>

#include "app/ollama/assistant.hpp"
#include "app/shell/shell_state.hpp"
#include "core/services/grant_entry.hpp"
#include "framework/app/program_folder.hpp"
#include "platform/secret_service/secret_service_store.hpp"

namespace orlix::app {
namespace {

using WeakApp = std::weak_ptr<fw::AppCore>;

// The job host lies beside the program, whatever the resource folder is.
std::string job_host_beside_program() {
  // An unknown program folder gives an empty path; a folder of "/opt/x" gives
  // "/opt/x/orlix_job_host".
  auto folder = fw::program_folder();
  return folder ? *folder + "/orlix_job_host" : std::string();
}

class DesktopServicesSeam final : public Services {
 public:
  explicit DesktopServicesSeam(DesktopServicesOptions options) : options_(std::move(options)) {}

  void register_services_state(fw::AppHandle& app) override {
    // A second registration keeps the existing state, so a runtime already in use is not replaced.
    if (app.try_state<services::DesktopServices>()) return;
    auto shell = app.try_state<Shell>();
    // The application will own the state that stores these callbacks; a strong reference here
    // would form a cycle and keep both alive.
    const WeakApp weak = app.core();
    // Without Shell the origin is empty and the proxy settings are the defaults.
    services::ServicesSetup setup{
        .resource_folder = resource_folder(app),
        .origin = shell ? shell->origin() : std::string(),
        .proxy = shell ? shell->proxy() : shell::ProxyConfig{},
        .grants = options_.grants ? options_.grants : keyring_grant_entry(),
        .emit_state =
            [weak](const nlohmann::ordered_json& status) {
              // The request's own step holds the application meanwhile.
              if (auto core = weak.lock())
                (void)fw::AppHandle(std::move(core)).emit(services::kStateEvent, status);
            },
        .cancel_assistant =
            [weak] {
              // No id means whichever question is in flight, not one the page named.
              if (auto core = weak.lock()) cancel_ollama_request(fw::AppHandle(std::move(core)), std::nullopt);
            },
        .runtime = runtime_options(),
        .limits = options_.limits,
        .files = nullptr,
        .environment = options_.environment,
    };
    app.manage(std::make_shared<services::DesktopServices>(std::move(setup)));
  }

  void register_ollama_state(fw::AppHandle& app) override {
    // Unlike the services set-up, this passes neither origin nor proxy.
    register_assistant(app, {.resource_folder = resource_folder(app),
                             .runtime = runtime_options(),
                             .reply_limit = options_.reply_limit,
                             .files = nullptr,
                             .environment = options_.environment});
  }

  bool services_enabled(fw::AppHandle& app) override {
    auto state = app.try_state<services::DesktopServices>();
    // A state not yet registered counts as disabled.
    return state && state->enabled();
  }

  services::ServicesStatus handle_services_request(fw::AppHandle& app,
                                                   const services::ServicesRequest& request) override {
    auto state = app.try_state<services::DesktopServices>();
    // This answer is not sent to the windows, since the emitting callback belongs to the missing
    // state.
    if (!state) return services::unavailable_status(false, std::string(services::kSupervisorBusy));
    return state->handle_services_request(request);
  }

  OllamaAdmission admit_ollama_request(fw::AppHandle& app, const std::string& id,
                                       const services::OllamaRequest& request) override {
    // The qualifier is needed: the bare name would find this member first and recurse without end.
    return app::admit_ollama_request(app, id, request);
  }

  base::Result<nlohmann::ordered_json> relay_ollama_request(fw::AppHandle& app,
                                                            const services::OllamaTicket& ticket) override {
    return app::relay_ollama_request(app, ticket);
  }

  void shutdown_desktop_services(fw::AppHandle& app) override {
    auto state = app.try_state<services::DesktopServices>();
    if (!state) {
      // Normally the state's cancel_assistant callback does this; with no state, the question must
      // be cancelled directly.
      cancel_ollama_request(app, std::nullopt);
      return;
    }
    state->shutdown_desktop_services();
  }

 private:
  // Settled once, at set-up: the folder does not move while the program runs.
  std::function<std::optional<std::string>()> resource_folder(const fw::AppHandle& app) const {
    // The option wins over the application's own folder, and if neither exists the callback yields
    // nullopt. It captures the value, so it depends on neither the application nor this object.
    std::optional<std::string> folder = options_.resource_folder;
    if (!folder) {
      if (auto found = app.resource_folder()) folder = std::move(*found);
    }
    return [folder] { return folder; };
  }

  services::RuntimeOptions runtime_options() const {
    return {.job_host_program =
                options_.job_host_program.empty() ? job_host_beside_program() : options_.job_host_program,
            .target = {},
            .stop_limit = options_.stop_limit,
            .files = nullptr,
            .start_reader = nullptr};
  }

  static std::shared_ptr<services::GrantStore> keyring_grant_entry() {
    return std::make_shared<services::GrantEntry>(platform::secret_service_store());
  }

  DesktopServicesOptions options_;
};

}  // namespace

std::shared_ptr<Services> make_desktop_services(DesktopServicesOptions options) {
  return std::make_shared<DesktopServicesSeam>(std::move(options));
}

}  // namespace orlix::app
