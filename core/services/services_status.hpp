#pragma once
// ServicesStatus: what desktop_services answers and sends to every window,
// and the rules that turn a worker's readiness report into it.
//   - services_status_json writes the nine members in order: "state",
//     "enabled", "reason", "manifest", "resourceManifest", "services",
//     "capabilities", "deviceId", "storedDevice".
//   - apply_readiness checks a bootstrap or status reply (protocol 1 and
//     "ok" true; a known "state"; a manifest that matches the verified
//     bundle; for "ready": a manifest, a capability, services, and kernel,
//     pdf and assistant ready) and writes the state, manifest, capabilities,
//     services and reason; the first check that fails leaves the status as
//     it was and gives its sentence.
//   - check_notification_token: at most 16,384 bytes, no control character.
// Pure; any thread.
//
// Usage:
//   ServicesStatus status = off_status();
//   ORLIX_TRY_VOID(apply_readiness(status, reply));
//   emit(services_status_json(status));

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/services/bundle_manifest.hpp"
#include "core/services/device_grant.hpp"

namespace orlix::services {

inline constexpr std::string_view kSupervisorBusy = "Desktop service supervisor is busy.";
inline constexpr std::string_view kShuttingDown = "Desktop services are shutting down.";
inline constexpr std::string_view kSupervisorSilent = "The desktop service supervisor did not answer.";
inline constexpr std::string_view kRuntimeExited =
    "The desktop runtime exited. Start it again to reconnect; outstanding work remains with the broker.";
inline constexpr std::string_view kNotDrained =
    "The runtime stopped before confirming drain. The broker retains outstanding work.";
inline constexpr std::string_view kBrokerUnknown =
    "The broker has outstanding work whose completion could not be confirmed.";
inline constexpr std::string_view kCloudFallback =
    "Some desktop services are unavailable; cloud fallback remains available.";
inline constexpr std::string_view kBootstrapNotAcknowledged = "The desktop runtime bootstrap was not acknowledged.";
inline constexpr std::string_view kStatusNotAcknowledged = "Desktop runtime status was not acknowledged.";
inline constexpr std::string_view kInvalidSession = "Invalid notification session.";
inline constexpr std::string_view kSessionNotAcknowledged = "The desktop notification session was not acknowledged.";
inline constexpr std::string_view kControlRefused = "The desktop runtime refused its control request.";
inline constexpr std::string_view kInvalidReadiness = "The desktop runtime returned invalid readiness.";
inline constexpr std::string_view kNotVerified = "Desktop resources have not been verified.";
inline constexpr std::string_view kReadinessMismatch = "Runtime readiness does not match the installed bundle.";
inline constexpr std::string_view kReadinessUnproven = "The desktop runtime did not prove readiness.";

inline constexpr std::size_t kMaxNotificationTokenBytes = 16'384;

struct ServicesStatus {
  std::string state = "off";
  bool enabled = false;
  std::optional<std::string> reason;
  nlohmann::ordered_json manifest = nullptr;  // the runtime's own, as reported
  // Written as "resourceManifest"; shared, since a status is copied for
  // every answer and event and a manifest may list 100,000 files.
  std::shared_ptr<const BundleManifest> verified;
  nlohmann::ordered_json services = nlohmann::ordered_json::object();
  std::vector<std::string> capabilities;
  std::optional<std::string> device_id;
  std::optional<StoredDevice> stored_device;
};

ServicesStatus off_status();
ServicesStatus unavailable_status(bool enabled, std::string reason);

nlohmann::ordered_json services_status_json(const ServicesStatus& status);

bool required_services_ready(const nlohmann::ordered_json& services);

base::Result<void> apply_readiness(ServicesStatus& status, const nlohmann::ordered_json& reply);

// The reply's "id" must be "status"; then apply_readiness.
base::Result<void> accept_status_reply(ServicesStatus& status, const nlohmann::ordered_json& reply);

// The reply's "id" must be "bootstrap".
base::Result<void> check_bootstrap_reply(const nlohmann::ordered_json& reply);

// "id" "session" and "ok" true.
base::Result<void> check_session_reply(const nlohmann::ordered_json& reply);

base::Result<void> check_notification_token(std::string_view token);

}  // namespace orlix::services
