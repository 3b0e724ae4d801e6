/*
 * Turns the page's JSON into a typed model request, writes it back as the frame's payload, and
 * judges the worker's reply. Reading stops at the first problem and returns its error, so a
 * request that comes out is complete for its action. Rebuilding the payload from the typed value,
 * not the page's JSON, keeps unknown members out of the frame. The functions share no state; the
 * size check must come before a frame is sent, and the outcome needs that same frame to match ids.
 */
#include "core/services/ollama_request.hpp"

#include "core/base/json_wording.hpp"
#include "core/services/control_frame.hpp"
#include "core/services/request_reader.hpp"

namespace orlix::services {
namespace {

// Reads one history entry; a role other than the two known ones fails with an error built from
// both accepted names.
base::Result<Turn> read_turn(const Json& value) {
  ObjectReader reader(value);
  ORLIX_TRY(const std::string role, reader.required_string("role"));
  Turn turn;
  if (role == "user") {
    turn.role = Turn::Role::user;
  } else if (role == "assistant") {
    turn.role = Turn::Role::assistant;
  } else {
    return unknown_variant(role, {"user", "assistant"});
  }
  ORLIX_TRY(turn.text, reader.required_string("text"));
  ORLIX_TRY_VOID(reader.refuse_others());
  return turn;
}

base::Result<std::vector<Turn>> read_history(const Json& value) {
  if (!value.is_array()) return base::fail("invalid type: " + base::describe_json_value(value) + ", expected a sequence");
  std::vector<Turn> out;
  out.reserve(value.size());
  for (const Json& element : value) {
    ORLIX_TRY(Turn turn, read_turn(element));
    out.push_back(std::move(turn));
  }
  return out;
}

}  // namespace

base::Result<OllamaRequest> read_ollama_request(const Json& value) {
  ObjectReader reader(value);
  ORLIX_TRY(const std::string action, reader.required_string("action"));
  OllamaRequest out;
  // These two return before refuse_others(), so {"action":"cancel","x":1} is accepted and "x" is
  // dropped.
  if (action == "models" || action == "cancel") {
    out.action = action == "models" ? OllamaAction::models : OllamaAction::cancel;
    return out;
  }
  if (action == "test") {
    out.action = OllamaAction::test;
    ORLIX_TRY(out.model, reader.required_string("model"));
  } else if (action == "ask") {
    out.action = OllamaAction::ask;
    ORLIX_TRY(out.model, reader.required_string("model"));
    ORLIX_TRY(out.text, reader.required_string("text"));
    ORLIX_TRY(const Json* history, reader.required("history"));
    ORLIX_TRY(out.history, read_history(*history));
  } else {
    return unknown_variant(action, {"models", "test", "ask", "cancel"});
  }
  // Reached by "test" and "ask" only: a "test" that also carries "text" is refused here.
  ORLIX_TRY_VOID(reader.refuse_others());
  return out;
}

base::Result<OllamaRequest> read_ollama_request_text(std::string_view text) {
  ORLIX_TRY(const Json value, parse_request_text(text));
  return read_ollama_request(value);
}

bool is_ollama_request_id(std::string_view id) {
  // The limit counts bytes: 80 pass, 81 do not, and an empty id is refused too.
  if (id.empty() || id.size() > kMaxOllamaIdBytes) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

Json ollama_request_json(const OllamaRequest& request) {
  // Json keeps insertion order, so the order of the assignments below is the order of the members
  // in the frame.
  Json out = Json::object();
  switch (request.action) {
    case OllamaAction::models: out["action"] = "models"; break;
    case OllamaAction::cancel: out["action"] = "cancel"; break;
    case OllamaAction::test:
      out["action"] = "test";
      out["model"] = request.model;
      break;
    case OllamaAction::ask: {
      out["action"] = "ask";
      out["model"] = request.model;
      out["text"] = request.text;
      Json history = Json::array();
      for (const Turn& turn : request.history) {
        Json t = Json::object();
        t["role"] = turn.role == Turn::Role::user ? "user" : "assistant";
        t["text"] = turn.text;
        history.push_back(std::move(t));
      }
      out["history"] = std::move(history);
      break;
    }
  }
  return out;
}

base::Result<void> check_ollama_frame_size(const Json& frame) {
  std::string text;
  try {
    // dump() throws when a string is not valid UTF-8; the catch turns that into an ordinary error.
    text = frame.dump();
  } catch (const nlohmann::json::exception&) {
    return base::fail(std::string(kInvalidOllamaRequest));
  }
  // The limit itself is already too large: 61,439 bytes pass, 61,440 fail.
  if (text.size() >= kMaxOllamaFrameBytes) return base::fail(std::string(kConversationTooLarge));
  return {};
}

base::Result<Json> ollama_outcome(const Json& frame, const Json& reply) {
  const auto id = reply.find("id");
  const auto ok = reply.find("ok");
  // The frame must have an "id", since at() throws without one. A reply that is no object finds
  // nothing and is refused.
  const bool same_id = id != reply.end() && *id == frame.at("id");
  const bool accepted = ok != reply.end() && ok->is_boolean() && ok->get<bool>();
  if (!same_id || !accepted) return base::fail(std::string(kOllamaRefused));
  const auto result = reply.find("result");
  if (result == reply.end()) return base::fail(std::string(kOllamaNoResult));
  if (result->is_object()) {
    // Only a string counts as an error; {"error":5} is handed on as a normal result.
    const auto error = result->find("error");
    if (error != result->end() && error->is_string()) return base::fail(error->get<std::string>());
  }
  return *result;
}

}  // namespace orlix::services
