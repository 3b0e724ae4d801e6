#pragma once
// app/services owns the desktop services runtime and the assistant as the
// program wires them: the Services seam over core/services (desktop_services
// and desktop_ollama), the device grant kept in the keyring included. The
// assistant's managed state is app/ollama.
//
// The real Services seam: the desktop services runtime (desktop_services)
// and the assistant (desktop_ollama) of core/services, as the application's
// managed states DesktopServices and Ollama.
//   - register_services_state (set-up, after Shell) makes DesktopServices
//     with the configured origin and the proxy settings of Shell, the
//     bundle under the resource folder ("desktop-services"), the device
//     grant's keyring entry, and every carried-out request's status sent
//     to all windows as "shell://desktop-services-state". Its "stop" and
//     the quit path cancel the assistant's question first.
//   - register_ollama_state makes Ollama from the same bundle and job host.
//   - shutdown_desktop_services (the quit path, on the blocking pool)
//     cancels the question in flight, refuses every later request and
//     stops the runtime outside the services lock, waiting up to the stop
//     limit (stop_limit; tests shorten it). Nothing under the services lock
//     waits for the UI thread, so this cannot deadlock.
//   - The states hold the application only weakly.
// Thread: as the seam says.
//
// Usage:
//   seams.services = make_desktop_services({});          // the program
//   seams.services = make_desktop_services({.resource_folder = "/tmp/b/resources",
//                                           .grants = memory_store});   // a test

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/seams/services.hpp"
#include "core/services/desktop_services.hpp"
#include "core/services/device_grant.hpp"

namespace orlix::app {

struct DesktopServicesOptions {
  // Where the bundle folder lies; none: the application's resource folder.
  std::optional<std::string> resource_folder = std::nullopt;
  // orlix_job_host, absolute; empty: the one beside the program.
  std::string job_host_program = {};
  // Where the device grant lives; null: its entry in the system keyring.
  std::shared_ptr<services::GrantStore> grants = nullptr;
  services::ServicesLimits limits = {};
  std::chrono::milliseconds stop_limit = services::kStopLimit;
  std::chrono::milliseconds reply_limit{195'000};
  // The environment workers inherit from; null: this process's.
  std::function<std::vector<std::string>()> environment = nullptr;
};

std::shared_ptr<Services> make_desktop_services(DesktopServicesOptions options);

}  // namespace orlix::app
