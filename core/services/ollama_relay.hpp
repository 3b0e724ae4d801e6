#pragma once
// The assistant behind desktop_ollama: one question at a time, each through
// a fresh worker of the services bundle in Ollama-only mode.
//
//   - admit() runs the steps before the worker: the id (1 to 80 of A-Z a-z
//     0-9 -), "cancel" (answered null, whether anything runs or not), the
//     frame and its size (refused from 61,440 bytes on, before any lock,
//     verification or worker), the lock ("Ollama is busy." once poisoned)
//     and the slot ("Finish or cancel the current Ollama request first.").
//     An admitted request comes back as an OllamaTicket: the frame and the
//     request's cancel word. Releasing the ticket empties the slot, however
//     the step that used it ended (thrown, dropped, finished), so the slot
//     is empty before the page gets its answer.
//   - relay() is the exchange: verify the bundle, start the worker (the
//     inherited environment without any proxy variable, plus
//     ORLIX_DESKTOP_OLLAMA_ONLY=1), write the one frame, wait up to the
//     reply limit watching the cancel word, kill the worker in every case,
//     and give the result or its failure; a cancel seen after the reply
//     still wins ("Ollama request cancelled.").
//   - cancel_ollama_request(id or none) sets the word of the request in
//     flight (with an id, only a byte-equal one); it waits for nothing.
// The lock is held only to test and fill the slot, to set a word and to
// empty the slot: nothing else waits under it.
// Thread: any. relay() blocks (verification hashes the bundle; the wait
// lasts up to 195 s): run it on a blocking thread.
//
// Usage:
//   auto admitted = ollama.admit(id, request);
//   if (auto* answer = std::get_if<base::Result<Json>>(&admitted)) return *answer;
//   OllamaTicket ticket = std::get<OllamaTicket>(std::move(admitted));
//   auto outcome = ollama.relay(ticket);   // on the blocking pool
//   ticket.release();                       // before the page is answered

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/poisonable.hpp"
#include "core/services/ollama_request.hpp"
#include "core/services/runtime_process.hpp"
#include "platform/files.hpp"

namespace orlix::services {

struct AssistantSetup {
  std::function<std::optional<std::string>()> resource_folder = nullptr;
  RuntimeOptions runtime = {};  // an empty target: this build's
  std::chrono::milliseconds reply_limit{195'000};
  platform::Files* files = nullptr;                        // nullptr: the real one
  std::function<std::vector<std::string>()> environment = nullptr;  // nullptr: this process's
  // Tests: runs while admit() holds the lock (a throw poisons it).
  std::function<void()> while_locked = nullptr;
  // Tests: runs after the wait for the reply, before the worker is killed.
  std::function<void()> after_reply = nullptr;
};

using CancelWord = std::atomic<std::uint64_t>;

class OllamaTicket {
 public:
  OllamaTicket(OllamaTicket&&) noexcept;
  OllamaTicket& operator=(OllamaTicket&&) noexcept;
  ~OllamaTicket();

  const nlohmann::ordered_json& frame() const { return frame_; }
  const CancelWord& cancel_word() const { return *cancel_; }
  // Empties the slot (unless its lock is poisoned); once.
  void release();

 private:
  friend class Ollama;
  struct Slot;
  OllamaTicket(std::shared_ptr<Slot> slot, nlohmann::ordered_json frame, std::shared_ptr<CancelWord> cancel);

  std::shared_ptr<Slot> slot_;
  nlohmann::ordered_json frame_;
  std::shared_ptr<CancelWord> cancel_;
};

class Ollama {
 public:
  explicit Ollama(AssistantSetup setup);
  ~Ollama();

  std::variant<base::Result<nlohmann::ordered_json>, OllamaTicket> admit(const std::string& id,
                                                                          const OllamaRequest& request);
  base::Result<nlohmann::ordered_json> relay(const nlohmann::ordered_json& frame, const CancelWord& cancel);
  base::Result<nlohmann::ordered_json> relay(const OllamaTicket& ticket) {
    return relay(ticket.frame(), ticket.cancel_word());
  }
  void cancel_ollama_request(const std::optional<std::string>& id);

  // Whether a request holds the slot (false when the lock is poisoned).
  bool in_flight() const;

 private:
  AssistantSetup setup_;
  std::shared_ptr<OllamaTicket::Slot> slot_;
};

}  // namespace orlix::services
