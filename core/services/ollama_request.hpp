#pragma once
// The desktop_ollama request and its frame.
//   - read_ollama_request: an object tagged by "action" (anywhere in it):
//     "models" and "cancel" ignore other members; "test" takes "model";
//     "ask" takes "model", "text" and "history" (an array of turns, each
//     {"role": "user"|"assistant", "text"}); every listed member is
//     required, of its type, and nothing else is let through. Read from
//     the raw text, a member given twice anywhere is refused.
//   - is_ollama_request_id: 1 to 80 bytes of A-Z a-z 0-9 and '-'.
//   - ollama_request_json: the request as the frame carries it: "action"
//     first, then the variant's members in order; nothing the page added.
//   - check_ollama_frame_size: the compact frame must stay under 61,440
//     bytes; kInvalidOllamaRequest when it cannot be written at all.
//   - ollama_outcome: the page's answer from the worker's reply.
// Pure; any thread.
//
// Usage:
//   ORLIX_TRY(OllamaRequest request, read_ollama_request_text(raw));
//   const Json frame = ollama_frame(id, ollama_request_json(request));
//   ORLIX_TRY_VOID(check_ollama_frame_size(frame));

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace orlix::services {

inline constexpr std::string_view kInvalidOllamaId = "Invalid Ollama request ID.";
inline constexpr std::string_view kInvalidOllamaRequest = "Invalid Ollama request.";
inline constexpr std::string_view kConversationTooLarge =
    "This conversation is too large for Ollama. Shorten the question and try again.";
inline constexpr std::string_view kOllamaBusy = "Ollama is busy.";
inline constexpr std::string_view kOllamaInFlight = "Finish or cancel the current Ollama request first.";
inline constexpr std::string_view kOllamaStopped = "The Ollama worker stopped unexpectedly.";
inline constexpr std::string_view kOllamaCancelled = "Ollama request cancelled.";
inline constexpr std::string_view kOllamaRefused = "The desktop worker refused the Ollama request.";
inline constexpr std::string_view kOllamaNoResult = "The Ollama worker returned no result.";

inline constexpr std::size_t kMaxOllamaIdBytes = 80;
inline constexpr std::size_t kMaxOllamaFrameBytes = 61'440;  // refused from here on

enum class OllamaAction { models, test, ask, cancel };

struct Turn {
  enum class Role { user, assistant };
  Role role = Role::user;
  std::string text = {};
  friend bool operator==(const Turn&, const Turn&) = default;
};

struct OllamaRequest {
  OllamaAction action = OllamaAction::models;
  std::string model = {};          // test, ask
  std::string text = {};           // ask
  std::vector<Turn> history = {};  // ask
  friend bool operator==(const OllamaRequest&, const OllamaRequest&) = default;
};

base::Result<OllamaRequest> read_ollama_request(const nlohmann::ordered_json& value);
base::Result<OllamaRequest> read_ollama_request_text(std::string_view text);

bool is_ollama_request_id(std::string_view id);

nlohmann::ordered_json ollama_request_json(const OllamaRequest& request);

base::Result<void> check_ollama_frame_size(const nlohmann::ordered_json& frame);

// Steps after the worker's reply: the same "id" as the frame's and "ok"
// true, else kOllamaRefused; no "result", kOllamaNoResult; a "result" whose
// "error" is a string fails with that string; otherwise "result" as it is.
base::Result<nlohmann::ordered_json> ollama_outcome(const nlohmann::ordered_json& frame,
                                                    const nlohmann::ordered_json& reply);

}  // namespace orlix::services
