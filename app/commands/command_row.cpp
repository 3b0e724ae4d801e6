/*
 * Turns seam results and caller-check errors into an Answer and sends it through the framework's
 * responder. A failure is either a {code, message} record or a bare sentence, depending on the
 * factory used. The two caller checks return nothing when the guard passes, which run_command
 * takes as leave to go on.
 */
#include "app/commands/command_row.hpp"

#include "app/commands/trusted_caller.hpp"

namespace orlix::app {

Json record_json(const base::ErrorRecord& record) {
  Json out = Json::object();
  out["code"] = record.code;
  out["message"] = record.message;
  return out;
}

Answer Answer::of_record(const base::RecordResult<Json>& result) {
  return result ? value(*result) : failure(record_json(result.error()));
}

Answer Answer::of_sentence(const base::Result<Json>& result) {
  return result ? value(*result) : failure(Json(result.error().message));
}

void Answer::send(fw::Responder& responder) const {
  if (kind_ == Kind::sentence) {
    // The sentence factory stores a string, so get_ref cannot throw here.
    responder.reject(value_.get_ref<const std::string&>());
    return;
  }
  // The framework's responder replaces bytes that are not UTF-8; a value we
  // cannot write faithfully is a failure with the writer's own text instead.
  try {
    (void)value_.dump();
  } catch (const Json::exception& e) {
    // Sent as plain text, so a record command's failure also becomes a sentence here.
    responder.reject(e.what());
    return;
  }
  if (kind_ == Kind::value) {
    responder.resolve(value_);
  } else {
    responder.reject_value(value_);
  }
}

std::optional<Answer> local_files_caller(const fw::AppHandle& app, const std::shared_ptr<fw::Window>& window) {
  if (auto trusted = guard_local_files_caller(app, window); !trusted)
    return Answer::failure(record_json(trusted.error()));
  return std::nullopt;
}

std::optional<Answer> main_workspace_caller(const fw::AppHandle& app, const std::shared_ptr<fw::Window>& window) {
  if (auto trusted = require_main_workspace(app, window); !trusted) return Answer::sentence(trusted.error().message);
  return std::nullopt;
}

}  // namespace orlix::app
