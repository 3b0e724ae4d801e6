/*
 * Turns an outcome into a single IpcReply: resolving, rejecting and dropping all end in send(),
 * and an empty send_ marks the call as answered.
 */
#include "framework/ipc/responder.hpp"

#include <utility>

namespace orlix::fw {

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The call held so far loses its channel on the next line, so it is answered first.
    if (send_) reject(kNoAnswer);
    send_ = std::exchange(other.send_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (send_) reject(kNoAnswer);
}

bool Responder::send(bool ok, const nlohmann::ordered_json& value) {
  if (!send_) return false;
  // Emptied before the callback runs, so a nested answer finds nothing to send.
  auto send = std::exchange(send_, nullptr);
  // Invalid UTF-8 in a value must not throw out of a command: replace it.
  send(IpcReply{ok, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)});
  return true;
}

bool Responder::resolve(const nlohmann::ordered_json& value) { return send(true, value); }
bool Responder::reject(std::string_view message) {
  return send(false, nlohmann::ordered_json(std::string(message)));
}
bool Responder::reject_value(const nlohmann::ordered_json& value) { return send(false, value); }

}  // namespace orlix::fw
