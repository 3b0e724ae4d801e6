#pragma once
// app/ollama owns the assistant's managed state: core/services' relay behind
// desktop_ollama, wired to the application; app/services calls it.
//
// The assistant behind desktop_ollama as the application's managed state:
// one services::Ollama per application, registered by set-up with its slot
// empty. What it does is core/services' (ollama_relay.hpp); this wires it
// to the application.
//   - register_assistant: makes the state from the setup given (its
//     resource folder, job host and limits); a second registration changes
//     nothing.
//   - admit_ollama_request / relay_ollama_request: the steps before the
//     worker and the exchange. Without the state (never registered) a
//     question is answered "Ollama is busy.".
//   - cancel_ollama_request: asks the question in flight to stop (with an
//     id, only that one); it waits for nothing and takes no other lock, so
//     the services' "stop" and the quit path call it before their own lock.
// Thread: any; relay_ollama_request blocks (blocking pool only).
//
// Usage:
//   register_assistant(app, {.resource_folder = ..., .runtime = ...});   // set-up
//   OllamaAdmission admitted = admit_ollama_request(app, "q-1", request);
//   cancel_ollama_request(app, std::nullopt);

#include <optional>
#include <string>

#include "app/seams/services.hpp"
#include "core/services/ollama_relay.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

void register_assistant(const fw::AppHandle& app, services::AssistantSetup setup);

OllamaAdmission admit_ollama_request(const fw::AppHandle& app, const std::string& id,
                                     const services::OllamaRequest& request);

base::Result<nlohmann::ordered_json> relay_ollama_request(const fw::AppHandle& app,
                                                          const services::OllamaTicket& ticket);

void cancel_ollama_request(const fw::AppHandle& app, const std::optional<std::string>& id);

}  // namespace orlix::app
