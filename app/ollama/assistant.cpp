/*
 * Forwards assistant calls to the single services::Ollama kept in the application's managed state,
 * looking it up afresh each time. A question passes through admission first, and the ticket from
 * there goes to the relay.
 */
#include "app/ollama/assistant.hpp"

#include <memory>
#include <utility>

namespace orlix::app {

void register_assistant(const fw::AppHandle& app, services::AssistantSetup setup) {
  // Returning early leaves the registered object, and any question it is handling, untouched.
  if (app.try_state<services::Ollama>()) return;
  app.manage(std::make_shared<services::Ollama>(std::move(setup)));
}

OllamaAdmission admit_ollama_request(const fw::AppHandle& app, const std::string& id,
                                     const services::OllamaRequest& request) {
  auto ollama = app.try_state<services::Ollama>();
  if (!ollama) return base::Result<nlohmann::ordered_json>(base::fail(std::string(services::kOllamaBusy)));
  return ollama->admit(id, request);
}

base::Result<nlohmann::ordered_json> relay_ollama_request(const fw::AppHandle& app,
                                                          const services::OllamaTicket& ticket) {
  auto ollama = app.try_state<services::Ollama>();
  if (!ollama) return base::fail(std::string(services::kOllamaBusy));
  return ollama->relay(ticket);
}

void cancel_ollama_request(const fw::AppHandle& app, const std::optional<std::string>& id) {
  // Does nothing without the state, so callers need not know whether registration happened.
  if (auto ollama = app.try_state<services::Ollama>()) ollama->cancel_ollama_request(id);
}

}  // namespace orlix::app
