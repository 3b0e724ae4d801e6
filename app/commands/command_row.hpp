#pragma once
// One generic task drives every native command; a CommandRow carries what
// differs between them:
//   - read: the call's arguments in parameter order (the typed request read
//     strictly from the call text); the first that does not read ends the
//     call with its invalid-argument text, before any check;
//   - check: the trusted-caller check, before the step in the task and again
//     at the start of the blocking step (the page can navigate between);
//     check_after_step: once more when the step succeeded (an answer for a
//     page that left is dropped);
//   - in_task: an answer without the pool (a refused id, a cancel, the whole
//     work of a command that has no blocking step); nothing: go on. It may
//     leave in the arguments what the step needs (the assistant's ticket);
//   - step: the work, once, on the blocking pool (the seam's blocking calls,
//     "handle_*", "relay_*", "pick_*", are made only here, and it is checked
//     that this is never the UI thread);
//   - did_not_finish: the fixed answer when the step delivers nothing (it
//     threw, or the pool dropped it); a lock it held stays poisoned;
//   - after_step: runs once the step has ended, however it ended (dropped
//     included), before the page is answered (the assistant frees its slot).
// Every call is answered exactly once. Answer says how: a value the seam
// produced (resolved, or rejected as a record or sentence value) is sent
// only when it can be written as JSON, otherwise the writer's error text is
// the answer; the shell's own sentences are sent as they stand.
//
// Usage:
//   constexpr CommandRow<Json> kServicesRow{.name = kServicesCommand, .read = ..., .step = ...};
//   run_command<kServicesRow>(seams, call);
//
// Thread: run_command runs on a task thread of the runtime and never blocks;
// the step runs on the blocking pool.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/seams/seams.hpp"
#include "framework/app/app.hpp"
#include "framework/app/ui_thread.hpp"

namespace orlix::app {

class Answer {
 public:
  static Answer value(Json value) { return Answer(Kind::value, std::move(value)); }
  static Answer failure(Json value) { return Answer(Kind::failure, std::move(value)); }
  static Answer sentence(std::string_view text) { return Answer(Kind::sentence, Json(std::string(text))); }
  // A seam's record result: the value, or the record {code, message}.
  static Answer of_record(const base::RecordResult<Json>& result);
  // A seam's sentence result: the value, or the sentence as a JSON string.
  static Answer of_sentence(const base::Result<Json>& result);

  bool succeeded() const { return kind_ == Kind::value; }
  void send(fw::Responder& responder) const;

 private:
  enum class Kind { value, failure, sentence };
  Answer(Kind kind, Json value) : kind_(kind), value_(std::move(value)) {}
  Kind kind_;
  Json value_;
};

Json record_json(const base::ErrorRecord& record);

// The trusted-caller checks, as answers: nothing when the caller passes.
using CallerCheck = std::optional<Answer> (*)(const fw::AppHandle& app, const std::shared_ptr<fw::Window>& window);
std::optional<Answer> local_files_caller(const fw::AppHandle& app, const std::shared_ptr<fw::Window>& window);
std::optional<Answer> main_workspace_caller(const fw::AppHandle& app, const std::shared_ptr<fw::Window>& window);

template <class Args>
struct CommandRow {
  using Arguments = Args;
  std::string_view name;
  base::Result<Arguments> (*read)(const fw::Args& args) = nullptr;
  CallerCheck check = nullptr;
  bool check_after_step = false;
  std::optional<Answer> (*in_task)(const Seams& seams, fw::AppHandle& app, Arguments& arguments) = nullptr;
  Answer (*step)(const Seams& seams, fw::AppHandle& app, const Arguments& arguments) = nullptr;
  Answer (*did_not_finish)(const Arguments& arguments) = nullptr;
  void (*after_step)(Arguments& arguments) = nullptr;
};

// The generic task of every command.
template <const auto& Row>
void run_command(const Seams& seams, fw::Invoke& call) {
  using Arguments = typename std::remove_cvref_t<decltype(Row)>::Arguments;
  base::Result<Arguments> arguments = Row.read(call.args);
  if (!arguments) return (void)call.responder.reject(arguments.error().message);
  if (Row.check != nullptr) {
    if (auto refused = Row.check(call.app, call.window)) return refused->send(call.responder);
  }
  if (Row.in_task != nullptr) {
    if (auto answered = Row.in_task(seams, call.app, *arguments)) return answered->send(call.responder);
  }
  ORLIX_ASSERT(Row.step != nullptr && Row.did_not_finish != nullptr);
  Answer fixed = Row.did_not_finish(*arguments);
  fw::AppHandle app = call.app;
  // Shared by the step and the continuation: after_step must see them even
  // when the pool drops the step unrun.
  auto shared = std::make_shared<Arguments>(std::move(*arguments));
  app.runtime()
      .spawn_blocking([seams, app, window = call.window, shared]() mutable -> Answer {
        ORLIX_ASSERT_OFF_UI_THREAD(app);
        if (Row.check != nullptr) {
          if (auto refused = Row.check(app, window)) return std::move(*refused);
        }
        Answer answer = Row.step(seams, app, *shared);
        if (Row.check_after_step && answer.succeeded()) {
          if (auto refused = Row.check(app, window)) return std::move(*refused);
        }
        return answer;
      })
      .then(app.runtime(), [fixed = std::move(fixed), responder = std::move(call.responder),
                            shared](std::optional<Answer> outcome) mutable {
        if (Row.after_step != nullptr) Row.after_step(*shared);
        (outcome ? *outcome : fixed).send(responder);
      });
}

}  // namespace orlix::app
