#include "app/command_dispatch.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/shell_state.hpp"
#include "app/trusted_caller.hpp"
#include "core/base/white_space.hpp"
#include "core/shell/origin.hpp"
#include "core/url/url.hpp"

namespace orlix::app {
namespace {

using fw::Invoke;
using fw::Responder;

Json record_json(const base::ErrorRecord& record) {
  Json out = Json::object();
  out["code"] = record.code;
  out["message"] = record.message;
  return out;
}

// The framework's responder replaces bytes that are not UTF-8; a value we
// cannot write faithfully is a failure with the writer's own text instead.
void answer(Responder& responder, bool ok, const Json& value) {
  try {
    (void)value.dump();
  } catch (const Json::exception& e) {
    responder.reject(e.what());
    return;
  }
  if (ok) {
    responder.resolve(value);
  } else {
    responder.reject_value(value);
  }
}

void answer_sentence(Responder& responder, const base::Result<Json>& result) {
  if (result) {
    answer(responder, true, *result);
  } else {
    answer(responder, false, Json(result.error().message));
  }
}

void answer_record(Responder& responder, const base::RecordResult<Json>& result) {
  if (result) {
    answer(responder, true, *result);
  } else {
    answer(responder, false, record_json(result.error()));
  }
}

void reject_invalid_request(Invoke& call, const base::Error& reason) {
  call.responder.reject(fw::invalid_args_message(call.args.command(), "request", reason.message));
}

// Runs `job` once on the blocking pool; `done` gets its value, or nothing
// when the job ended without one.
template <class Job, class Done>
void run_blocking(const fw::AppHandle& app, Job job, Done done) {
  app.runtime().spawn_blocking(std::move(job)).then(app.runtime(), std::move(done));
}

void files_task(const Seams& seams, Invoke& call) {
  auto value = call.args.get<Json>("request");
  if (!value) return (void)call.responder.reject(value.error().message);
  auto request = seams.files->read_files_arguments(call.args, *value);
  if (!request) return reject_invalid_request(call, request.error());
  if (auto trusted = guard_local_files_caller(call.app, call.window); !trusted)
    return (void)answer(call.responder, false, record_json(trusted.error()));

  run_blocking(
      call.app,
      [files = seams.files, app = call.app, window = call.window,
       request = std::move(*request)]() mutable -> base::RecordResult<Json> {
        if (auto trusted = guard_local_files_caller(app, window); !trusted)
          return std::unexpected(trusted.error());
        return files->handle_files_request(app, request);
      },
      [responder = std::move(call.responder)](std::optional<base::RecordResult<Json>> outcome) mutable {
        if (!outcome) {
          answer(responder, false, record_json({"unavailable", std::string(kFilesDidNotFinish)}));
          return;
        }
        answer_record(responder, *outcome);
      });
}

void workspace_task(const Seams& seams, Invoke& call) {
  auto value = call.args.get<Json>("request");
  if (!value) return (void)call.responder.reject(value.error().message);
  auto request = seams.files->read_workspace_request(*value);
  if (!request) return reject_invalid_request(call, request.error());
  const bool picker = request->pick_folder;

  run_blocking(
      call.app,
      [files = seams.files, app = call.app, request = std::move(*request)]() mutable {
        return request.pick_folder ? files->pick_workspace_folder(app, request.value)
                                   : files->handle_workspace_request(app, request.value);
      },
      [picker, responder = std::move(call.responder)](std::optional<base::RecordResult<Json>> outcome) mutable {
        if (!outcome) {
          const std::string_view sentence = picker ? kPickerDidNotFinish : kFolderDidNotFinish;
          answer(responder, false, record_json({"unavailable", std::string(sentence)}));
          return;
        }
        answer_record(responder, *outcome);
      });
}

void services_task(const Seams& seams, Invoke& call) {
  auto value = call.args.get<Json>("request");
  if (!value) return (void)call.responder.reject(value.error().message);
  auto request = seams.services->read_services_request(*value);
  if (!request) return reject_invalid_request(call, request.error());
  if (auto trusted = require_main_workspace(call.app, call.window); !trusted)
    return (void)call.responder.reject(trusted.error().message);

  run_blocking(
      call.app,
      [services = seams.services, app = call.app, window = call.window,
       request = std::move(*request)]() mutable -> base::Result<Json> {
        ORLIX_TRY_VOID(require_main_workspace(app, window));
        return services->handle_services_request(app, request);
      },
      [responder = std::move(call.responder)](std::optional<base::Result<Json>> outcome) mutable {
        if (!outcome) return (void)responder.reject(kServicesDidNotAnswer);
        answer_sentence(responder, *outcome);
      });
}

void ollama_task(const Seams& seams, Invoke& call) {
  auto id = call.args.get<std::string>("id");
  if (!id) return (void)call.responder.reject(id.error().message);
  auto value = call.args.get<Json>("request");
  if (!value) return (void)call.responder.reject(value.error().message);
  auto request = seams.services->read_ollama_request(*value);
  if (!request) return reject_invalid_request(call, request.error());
  if (auto trusted = require_main_workspace(call.app, call.window); !trusted)
    return (void)call.responder.reject(trusted.error().message);
  if (auto answered = seams.services->answer_without_relay(call.app, *id, *request))
    return answer_sentence(call.responder, *answered);

  run_blocking(
      call.app,
      [services = seams.services, app = call.app, window = call.window, id = std::move(*id),
       request = std::move(*request)]() mutable -> base::Result<Json> {
        ORLIX_TRY_VOID(require_main_workspace(app, window));
        ORLIX_TRY(Json reply, services->relay_ollama_request(app, request, id));
        // A page that left the origin during the relay does not get the answer.
        ORLIX_TRY_VOID(require_main_workspace(app, window));
        return reply;
      },
      [responder = std::move(call.responder)](std::optional<base::Result<Json>> outcome) mutable {
        if (!outcome) return (void)responder.reject(kOllamaStopped);
        answer_sentence(responder, *outcome);
      });
}

void settings_task(const Seams& seams, Invoke& call) {
  auto value = call.args.get<Json>("request");
  if (!value) return (void)call.responder.reject(value.error().message);
  auto request = seams.bridge->read_settings_request(*value);
  if (!request) return reject_invalid_request(call, request.error());

  run_blocking(
      call.app,
      [bridge = seams.bridge, app = call.app, request = *request]() mutable {
        if (request.set_enabled) bridge->set_bridge_enabled(app, *request.set_enabled);
        return bridge->bridge_settings_state(app);
      },
      [responder = std::move(call.responder)](std::optional<Json> outcome) mutable {
        if (!outcome) return (void)responder.reject(kSettingsUnreadable);
        answer(responder, true, *outcome);
      });
}

void bridge_tool_task(const Seams& seams, Invoke& call) {
  auto tool = call.args.get_optional<std::string>("tool");
  if (!tool) return (void)call.responder.reject(tool.error().message);
  auto arguments = call.args.get_optional<Json>("arguments");
  if (!arguments) return (void)call.responder.reject(arguments.error().message);

  run_blocking(
      call.app,
      [bridge = seams.bridge, app = call.app, tool = std::move(*tool),
       arguments = std::move(*arguments)]() mutable { return bridge->call_bridge_tool(app, tool, arguments); },
      [responder = std::move(call.responder)](std::optional<Json> outcome) mutable {
        if (!outcome) return (void)responder.reject(kBridgeDidNotAnswer);
        answer(responder, true, *outcome);
      });
}

void store_token_task(const Seams& seams, Invoke& call) {
  auto token = call.args.get<std::string>("token");
  if (!token) return (void)call.responder.reject(token.error().message);
  auto base_url = call.args.get<std::string>("baseUrl");
  if (!base_url) return (void)call.responder.reject(base_url.error().message);

  const std::string trimmed_token(base::trim_white_space(*token));
  const std::string trimmed_base(base::trim_white_space(*base_url));
  if (trimmed_token.empty()) return (void)call.responder.reject(kNoTokenToStore);
  if (!is_bridge_base_address(trimmed_base)) return (void)call.responder.reject(kNotABridgeAddress);

  if (auto stored = seams.bridge->store_bridge_token(trimmed_token); !stored)
    return (void)call.responder.reject(stored.error().message);
  set_bridge_base_url(call.app, trimmed_base);
  seams.bridge->emit_token_state(call.app);
  call.responder.resolve(nullptr);
}

using Task = void (*)(const Seams&, Invoke&);

Task task_for(std::string_view name) {
  if (name == kFilesCommand) return files_task;
  if (name == kWorkspaceCommand) return workspace_task;
  if (name == kServicesCommand) return services_task;
  if (name == kOllamaCommand) return ollama_task;
  if (name == kSettingsCommand) return settings_task;
  if (name == kBridgeToolCommand) return bridge_tool_task;
  if (name == kStoreTokenCommand) return store_token_task;
  return nullptr;
}

}  // namespace

bool is_bridge_base_address(std::string_view address) {
  // The bridge sends the token to this address: plain http would hand it to
  // anyone on the path, so http is for this machine only.
  const bool https = address.starts_with("https://");
  if (!https && !address.starts_with("http://")) return false;
  auto parsed = url::Url::parse(address);
  if (!parsed) return false;
  const std::string host = parsed->hostname();
  if (host.empty()) return false;
  return https || shell::is_loopback_host(host);
}

bool CommandDispatcher::dispatch_command(fw::Invoke& call) const {
  const Task task = task_for(call.command);
  if (task == nullptr) return false;
  fw::AppHandle app = call.app;
  // A runtime that has shut down drops the task; its responder then answers
  // that the command ended without an answer.
  app.runtime().spawn([seams = seams_, task, call = std::move(call)]() mutable { task(seams, call); });
  return true;
}

fw::InvokeHandler make_command_dispatcher(Seams seams) {
  auto dispatcher = std::make_shared<CommandDispatcher>(std::move(seams));
  return [dispatcher](fw::Invoke& call) { return dispatcher->dispatch_command(call); };
}

}  // namespace orlix::app
