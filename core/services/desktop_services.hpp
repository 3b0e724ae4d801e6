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
//     reason. An exception from a collaborator under the lock (a worker
//     environment that throws) leaves the lock poisoned and escapes to the
//     caller; one from the grant store escapes without poisoning it.
//   - The grant store (the system keyring, which may be slow or stuck) is
//     never asked under the lock: each request first does its keyring work
//     (resume or store the grant, remove it, read the stored device) in
//     the keyring's own order, then takes the lock and uses what it learnt.
//     That order and the generation counter keep a start overtaken by a
//     "stop" from storing its grant after the stop removed it; the stored
//     device the status shows is the one read last in that order. So a
//     stuck keyring holds up no quit and no request behind the lock, only
//     the requests waiting for the keyring, each for its store's limit.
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
#include <mutex>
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
    // The stored device read last in the keyring's order, and that turn.
    std::optional<StoredDevice> stored_device;
    std::uint64_t stored_device_order = 0;
  };

  // What a request learnt from the grant store before it took the lock.
  struct KeyringWork {
    std::uint64_t order = 0;
    // "start": the grant to run with or the failure; none when the start
    // was overtaken before it stored anything.
    std::optional<GrantResult<DeviceGrant>> grant;
    std::optional<GrantResult<void>> removed;  // "stop"
    std::optional<StoredDevice> stored_device;
  };

  KeyringWork consult_keyring(const ServicesRequest& request, std::uint64_t seen);
  void carry_out(Locked& s, const ServicesRequest& request, KeyringWork& keyring, std::uint64_t seen);
  base::Result<void> start(Locked& s, const std::optional<DeviceGrant>& grant,
                           const std::optional<std::string>& token, std::uint64_t seen);
  base::Result<void> refresh_session(RuntimeProcess& runtime, std::string_view token);
  base::Result<void> query_status(Locked& s);
  void take_failure_path(Locked& s, std::string reason);
  bool cancelled(std::uint64_t seen) const;

  ServicesSetup setup_;
  base::Poisonable<Locked> locked_;
  // Orders the requests' keyring work; never taken with `locked_` held.
  std::mutex keyring_order_;
  std::uint64_t keyring_turns_ = 0;  // under keyring_order_
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> enabled_{false};
  std::atomic<bool> shutting_down_{false};
};

}  // namespace orlix::services
