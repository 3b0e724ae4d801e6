#pragma once
// DesktopServices: the services runtime's supervisor behind the
// desktop_services command: at most one runtime, one current status, and
// the flags the close handler and the quit path read.
//
//   - handle_services_request carries out one request ("status", "start",
//     "stop", "refresh-session") under the supervisor's lock, keeping it
//     through every wait for the worker; it answers the status and, for
//     every request it carried out, hands a copy to emit_state after the
//     lock is released. A poisoned lock answers "Desktop service supervisor
//     is busy.", a shutdown "Desktop services are shutting down."; neither
//     is emitted. It never fails: failures become the status's state and
//     reason. An exception from a collaborator (a grant store that throws)
//     leaves the lock poisoned and escapes to the caller.
//   - The generation counter, `enabled` and `shutting_down` live outside the
//     lock: a "stop" and the quit path raise the counter before they wait
//     for the lock, and a start waiting for its bootstrap reply notices
//     within 50 ms ("Desktop service startup was cancelled."). A start that
//     read its generation before a "stop" and gets the lock after it is
//     cancelled before it stores its grant, so it cannot bring back the
//     grant the stop removed.
//   - shutdown_desktop_services (the quit path, off the UI thread) cancels
//     the assistant, raises the counter, waits for the lock, takes the
//     runtime out of its slot and, with the lock released, stops it (up to
//     the stop limit): requests that come in meanwhile are refused at once.
//     Nothing done under the lock ever waits for the UI thread.
// Verification runs anew before every start; the grant is read again after
// every request; the device token reaches only the worker's environment.
// Thread: any; requests are serialised by the lock.
//
// Usage:
//   DesktopServices services({.resource_folder = ..., .origin = origin, .grants = store, ...});
//   ServicesStatus status = services.handle_services_request(request);
//   if (services.enabled()) hide_instead_of_close();

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/poisonable.hpp"
#include "core/services/device_grant.hpp"
#include "core/services/runtime_process.hpp"
#include "core/services/services_request.hpp"
#include "core/services/services_status.hpp"
#include "core/shell/proxy_config.hpp"
#include "platform/files.hpp"

namespace orlix::services {

inline constexpr std::string_view kStateEvent = "shell://desktop-services-state";

struct ServicesLimits {
  std::chrono::milliseconds bootstrap{95'000};
  std::chrono::milliseconds exchange{3'000};  // status and session replies
};

struct ServicesSetup {
  // The program's resource folder; nothing when it cannot be had.
  std::function<std::optional<std::string>()> resource_folder = nullptr;
  std::string origin = {};  // the configured origin, normalised
  shell::ProxyConfig proxy = {};
  std::shared_ptr<GrantStore> grants = nullptr;
  std::function<void(const nlohmann::ordered_json& status)> emit_state = nullptr;
  std::function<void()> cancel_assistant = nullptr;  // cancel_ollama_request without an id
  RuntimeOptions runtime = {};                       // an empty target: this build's
  ServicesLimits limits = {};
  platform::Files* files = nullptr;                                  // nullptr: the real one
  std::function<std::vector<std::string>()> environment = nullptr;  // nullptr: this process's
  std::string token_prefix = std::string(device_token_prefix());
  // Tests: runs after a request has read its generation, before the lock.
  std::function<void()> after_generation_read = nullptr;
};

class DesktopServices {
 public:
  explicit DesktopServices(ServicesSetup setup);
  ~DesktopServices();
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;

  ServicesStatus handle_services_request(const ServicesRequest& request);
  void shutdown_desktop_services();

  bool enabled() const { return enabled_.load(std::memory_order_acquire); }
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  struct Locked {
    std::optional<RuntimeProcess> runtime;
    ServicesStatus status;
  };

  void carry_out(Locked& s, const ServicesRequest& request, std::uint64_t seen);
  base::Result<void> start(Locked& s, const std::optional<DeviceGrant>& grant,
                           const std::optional<std::string>& token, std::uint64_t seen);
  base::Result<void> refresh_session(RuntimeProcess& runtime, std::string_view token);
  base::Result<void> query_status(Locked& s);
  void take_failure_path(Locked& s, std::string reason);
  bool cancelled(std::uint64_t seen) const;

  ServicesSetup setup_;
  base::Poisonable<Locked> locked_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> enabled_{false};
  std::atomic<bool> shutting_down_{false};
};

}  // namespace orlix::services
