#pragma once
// The desktop services runtime (desktop_services) and the Ollama assistant
// (desktop_ollama).
//
// Requests arrive read: the dispatcher reads both from the call text by the
// strict reader (a repeated member refused) into core/services' typed
// requests, and checks the caller, before a seam sees them.
//   - handle_services_request never fails: a failure is the status's state
//     and reason. Every request it carried out sends the status to all
//     windows as "shell://desktop-services-state".
//   - admit_ollama_request runs the steps before the worker: it answers
//     what needs none (a bad id, a cancel, a frame too large, a busy lock,
//     a question in flight), or hands back the ticket of the question it
//     let in. The dispatcher releases the ticket once the relay has ended,
//     however it ended, before the page is answered: the slot is then free.
//   - shutdown_desktop_services (the quit path) cancels the question in
//     flight and stops the runtime, waiting for it to drain.
//
// Usage:
//   seams.services->register_services_state(app);                     // set-up, after Shell
//   auto status = seams.services->handle_services_request(app, request);   // blocking pool
//   auto admitted = seams.services->admit_ollama_request(app, id, request); // the command's task
//
// Thread: as stated per call. "handle_*" and "relay_*" block: never on the
// UI thread (the dispatcher checks). shutdown_desktop_services blocks as
// well: the quit path runs it on the blocking pool.

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/services/ollama_relay.hpp"
#include "core/services/ollama_request.hpp"
#include "core/services/services_request.hpp"
#include "core/services/services_status.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

// The answer of a question that needs no worker, or its ticket.
using OllamaAdmission = std::variant<base::Result<nlohmann::ordered_json>, services::OllamaTicket>;

class Services {
 public:
  virtual ~Services() = default;
  virtual void register_services_state(fw::AppHandle& app) = 0;  // status "off"
  virtual void register_ollama_state(fw::AppHandle& app) = 0;    // nothing in flight
  // The enabled flag, read without the services lock.
  virtual bool services_enabled(fw::AppHandle& app) = 0;

  virtual services::ServicesStatus handle_services_request(fw::AppHandle& app,
                                                           const services::ServicesRequest& request) = 0;

  // Runs in the command's task, without blocking.
  virtual OllamaAdmission admit_ollama_request(fw::AppHandle& app, const std::string& id,
                                               const services::OllamaRequest& request) = 0;
  // One exchange with a fresh worker: the value, or the page's failure text.
  virtual base::Result<nlohmann::ordered_json> relay_ollama_request(fw::AppHandle& app,
                                                                    const services::OllamaTicket& ticket) = 0;
  // Never fails; waits for the runtime to drain (the quit path).
  virtual void shutdown_desktop_services(fw::AppHandle& app) = 0;
};

}  // namespace orlix::app
