#pragma once
// The desktop services runtime (desktop_services) and the Ollama assistant
// (desktop_ollama).
//
// Until the services module lands, both requests are the value the page
// sent, read strictly from the call text as an object (a repeated member
// refused); the module's typed readers then take the dispatcher rows' place.
//
// Usage:
//   seams.services->register_services_state(app);                  // set-up
//   auto status = seams.services->handle_services_request(app, request);   // blocking pool
//
// Thread: as stated per call. "handle_*" and "relay_*" block: never on the
// UI thread (the dispatcher checks).

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

class Services {
 public:
  virtual ~Services() = default;
  virtual void register_services_state(fw::AppHandle& app) = 0;  // status "off"
  virtual void register_ollama_state(fw::AppHandle& app) = 0;    // nothing in flight
  // The enabled flag, read without the services lock.
  virtual bool services_enabled(fw::AppHandle& app) = 0;

  // Success: the services status as JSON; failure: a sentence.
  virtual base::Result<nlohmann::ordered_json> handle_services_request(fw::AppHandle& app,
                                                                       const nlohmann::ordered_json& request) = 0;

  // Answers what needs no worker (a bad id, a cancel, a second question
  // while one is in flight); nothing means: relay it. Runs in the command's
  // task, without blocking.
  virtual std::optional<base::Result<nlohmann::ordered_json>> answer_without_relay(
      fw::AppHandle& app, const std::string& id, const nlohmann::ordered_json& request) = 0;
  virtual base::Result<nlohmann::ordered_json> relay_ollama_request(fw::AppHandle& app,
                                                                    const nlohmann::ordered_json& request,
                                                                    const std::string& id) = 0;
  // Never fails; waits for the runtime to drain (the quit path).
  virtual void shutdown_desktop_services(fw::AppHandle& app) = 0;
};

}  // namespace orlix::app
