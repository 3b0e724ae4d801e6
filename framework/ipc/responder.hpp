#pragma once
// The answer channel of one IPC call. It answers exactly once: the first
// resolve() or reject() is sent, later ones are ignored (and return false). A
// responder dropped without an answer rejects with kNoAnswer, so a page never
// waits forever on a command that lost its call.
//
// Usage:
//   void run(Invoke call) {
//     if (!ok) { call.responder.reject("The folder is gone."); return; }
//     call.responder.resolve(Json{{"kind", "done"}});
//   }
//
// Move-only; any thread (the framework marshals the reply to the UI thread).

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "framework/backend/backend.hpp"

namespace orlix::fw {

inline constexpr std::string_view kNoAnswer = "The command ended without an answer.";

class Responder {
 public:
  using Send = std::move_only_function<void(IpcReply)>;

  Responder() = default;
  explicit Responder(Send send) : send_(std::move(send)) {}
  Responder(Responder&& other) noexcept : send_(std::exchange(other.send_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  bool resolve(const nlohmann::ordered_json& value);
  // The failure as a sentence (sent as a JSON string).
  bool reject(std::string_view message);
  // The failure as a JSON value (an error record).
  bool reject_value(const nlohmann::ordered_json& value);

  bool answered() const { return !send_; }

 private:
  bool send(bool ok, const nlohmann::ordered_json& value);
  Send send_;
};

}  // namespace orlix::fw
