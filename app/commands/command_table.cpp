/*
 * Maps each native command's name to a plain function that runs it. A row holds what is particular
 * to one command: how its arguments are read, which caller may use it, what runs in the task, the
 * step itself, and the answer for a step that did not finish. entry() turns a row into its own
 * instance of run_command, and command_task finds that instance by name. Strict readers work on
 * the raw call text, after the framework's reader has had its say. What a row reads is one value
 * that its later callbacks share, so a check in the task can prepare it for the step.
 */
#include "app/commands/command_table.hpp"

#include <array>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/commands/command_dispatch.hpp"
#include "app/commands/command_row.hpp"
#include "app/commands/trusted_caller.hpp"
#include "app/shell/shell_state.hpp"
#include "core/base/call_arguments.hpp"
#include "core/base/white_space.hpp"
#include "core/bridge_tool/base_address.hpp"
#include "core/bridge_tool/tool_call_request.hpp"
#include "core/files/files_request.hpp"
#include "core/services/ollama_request.hpp"
#include "core/services/services_request.hpp"
#include "core/services/services_status.hpp"
#include "core/shell/settings_request.hpp"
#include "core/workspace/workspace_request.hpp"

namespace orlix::app {

namespace {

// Reading ----------------------------------------------------------------------

std::unexpected<base::Error> invalid(const fw::Args& args, std::string_view key, std::string_view reason) {
  // Puts a strict reader's reason into the framework's own invalid-arguments text, so the page
  // sees one form of message whichever reader refused.
  return base::fail(fw::invalid_args_message(args.command(), key, reason));
}

// One overload for each error type a reader may return. They must stand above read_request: the
// error types live in other namespaces, so argument-dependent lookup would not find an overload
// declared further down. The view may point into the error, so it must not outlive it.
std::string_view reason_of(const base::Error& error) { return error.message; }
std::string_view reason_of(const files::RequestFault& fault) { return fault.reason; }

// `request` through the framework's reader first, for its texts (missing,
// null, arguments that are no object), then strictly from the call text by
// the command's own reader.
template <class Reader>
auto read_request(const fw::Args& args, Reader reader)
    -> base::Result<typename std::invoke_result_t<Reader, std::string_view>::value_type> {
  // The parsed value is dropped; this call matters only for its failure, which returns at once.
  ORLIX_TRY_VOID(args.get<Json>("request"));
  // The reader gets the text of the whole call, not of the `request` member, and has to find the
  // member itself.
  auto request = reader(std::string_view(args.raw()));
  if (!request) return invalid(args, "request", reason_of(request.error()));
  // The reader's result may carry another error type, such as files::RequestFault, so it cannot be
  // returned as it is; its value moves into a base::Result.
  return std::move(*request);
}

// For the commands whose errors are records with a code. The rows that answer with plain text use
// Answer::sentence instead.
Answer unavailable_record(std::string_view sentence) {
  return Answer::failure(record_json({"unavailable", std::string(sentence)}));
}

// The rows -----------------------------------------------------------------------

constexpr CommandRow<files::FilesRequest> kFilesRow{
    .name = kFilesCommand,
    .read = [](const fw::Args& args) { return read_request(args, files::read_files_call_request); },
    .check = local_files_caller,
    .step = [](const Seams& seams, fw::AppHandle& app, const files::FilesRequest& request) {
      return Answer::of_record(seams.files->handle_files_request(app, request));
    },
    .did_not_finish = [](const files::FilesRequest&) { return unavailable_record(kFilesDidNotFinish); },
};

// Asked by both the step and did_not_finish, so the sentence for an unfinished call matches the
// branch that ran.
bool is_picker(const workspace::WorkspaceRequest& request) {
  return request.action == workspace::WorkspaceAction::pick_folder;
}

// No caller check of its own: the framework's permission check of the
// command (window `main`, the deployed origin, no sub-frame) is the gate.
constexpr CommandRow<workspace::WorkspaceRequest> kWorkspaceRow{
    .name = kWorkspaceCommand,
    .read = [](const fw::Args& args) { return read_request(args, workspace::read_workspace_call_request); },
    .step =
        [](const Seams& seams, fw::AppHandle& app, const workspace::WorkspaceRequest& request) {
          // The picker gets only the app handle; nothing else from the request reaches it.
          return Answer::of_record(is_picker(request) ? seams.workspace->pick_workspace_folder(app)
                                                      : seams.workspace->handle_workspace_request(app, request));
        },
    .did_not_finish =
        [](const workspace::WorkspaceRequest& request) {
          return unavailable_record(is_picker(request) ? kPickerDidNotFinish : kFolderDidNotFinish);
        },
};

// A services or assistant request is small: this bounds what a page can
// make the reader build.
constexpr base::JsonLimits kServicesRequestLimits{.max_depth = 64};

// Fits the signature read_request expects: raw text in, Result out. The limits apply while the
// member is being read, so a refusal there returns before read_services_request is called.
base::Result<services::ServicesRequest> read_services_call_request(std::string_view raw) {
  ORLIX_TRY(const Json value, base::read_call_member(raw, "request", kServicesRequestLimits));
  return services::read_services_request(value);
}

constexpr CommandRow<services::ServicesRequest> kServicesRow{
    .name = kServicesCommand,
    .read = [](const fw::Args& args) { return read_request(args, read_services_call_request); },
    .check = main_workspace_caller,
    .step =
        [](const Seams& seams, fw::AppHandle& app, const services::ServicesRequest& request) {
          // There is no error branch: whatever the handler did, the page gets a status as a value.
          return Answer::value(services::services_status_json(seams.services->handle_services_request(app,
                                                                                                      request)));
        },
    .did_not_finish = [](const services::ServicesRequest&) { return Answer::sentence(kServicesDidNotAnswer); },
};

// Filled in two stages: the reader sets id and request, and in_task adds the ticket if the call is
// admitted.
struct OllamaArguments {
  std::string id;
  services::OllamaRequest request;
  // Admitted: the slot is this call's until the ticket is released.
  std::optional<services::OllamaTicket> ticket = std::nullopt;
};

base::Result<services::OllamaRequest> read_ollama_call_request(std::string_view raw) {
  ORLIX_TRY(const Json value, base::read_call_member(raw, "request", kServicesRequestLimits));
  return services::read_ollama_request(value);
}

constexpr CommandRow<OllamaArguments> kOllamaRow{
    .name = kOllamaCommand,
    .read = [](const fw::Args& args) -> base::Result<OllamaArguments> {
      // The id is read first, so a call with both members wrong is told about `id`.
      ORLIX_TRY(std::string id, args.get<std::string>("id"));
      ORLIX_TRY(services::OllamaRequest request, read_request(args, read_ollama_call_request));
      return OllamaArguments{.id = std::move(id), .request = std::move(request)};
    },
    .check = main_workspace_caller,
    // A page that left the origin during the relay does not get the answer.
    .check_after_step = true,
    .in_task = [](const Seams& seams, fw::AppHandle& app, OllamaArguments& call) -> std::optional<Answer> {
      // Admission yields either a finished result or a ticket, never both.
      OllamaAdmission admitted = seams.services->admit_ollama_request(app, call.id, call.request);
      // Already answered, with a value or an error: no ticket was taken, and the returned answer
      // stands in place of the relay.
      if (auto* answered = std::get_if<base::Result<Json>>(&admitted)) return Answer::of_sentence(*answered);
      call.ticket.emplace(std::get<services::OllamaTicket>(std::move(admitted)));
      return std::nullopt;
    },
    .step =
        [](const Seams& seams, fw::AppHandle& app, const OllamaArguments& call) {
          // The ticket is dereferenced without a test. That relies on in_task, which returns
          // nullopt only after it has stored one.
          return Answer::of_sentence(seams.services->relay_ollama_request(app, *call.ticket));
        },
    .did_not_finish = [](const OllamaArguments&) { return Answer::sentence(kOllamaStopped); },
    // The slot is free before the page hears back, so its next question is let in.
    .after_step =
        [](OllamaArguments& call) {
          // The ticket is empty when admission answered the call itself, so it is tested before
          // use.
          if (call.ticket) call.ticket->release();
        },
};

constexpr CommandRow<shell::DesktopSettingsRequest> kSettingsRow{
    .name = kSettingsCommand,
    .read = [](const fw::Args& args) { return read_request(args, shell::read_settings_call_request); },
    .step = [](const Seams& seams, fw::AppHandle& app, const shell::DesktopSettingsRequest& request) {
      // The test is for presence, not for the value: a request with set_enabled false enters the
      // branch and turns the bridge off, while one without it only reads. The state is read after
      // the change, so the answer shows the new setting.
      if (request.set_enabled) seams.bridge->set_bridge_enabled(app, *request.set_enabled);
      return Answer::value(seams.bridge->bridge_settings_state(app));
    },
    .did_not_finish = [](const shell::DesktopSettingsRequest&) { return Answer::sentence(kSettingsUnreadable); },
};

struct BridgeToolArguments {
  std::optional<std::string> tool;  // none: list the tools
  std::optional<Json> arguments;
};

constexpr CommandRow<BridgeToolArguments> kBridgeToolRow{
    .name = kBridgeToolCommand,
    .read = [](const fw::Args& args) -> base::Result<BridgeToolArguments> {
      // The framework's reader first, for its texts on arguments that are no
      // object; then strictly from the call text, so a repeated name is
      // refused rather than taken as its last value.
      ORLIX_TRY_VOID(args.get_optional<Json>("tool"));
      auto call = bridge_tool::read_bridge_tool_call(args.raw());
      // Unlike read_request, the key comes from the error, since this call has more than one
      // member that can be wrong.
      if (!call) return invalid(args, call.error().key, call.error().reason);
      return BridgeToolArguments{.tool = std::move(call->tool), .arguments = std::move(call->arguments)};
    },
    .step =
        [](const Seams& seams, fw::AppHandle& app, const BridgeToolArguments& call) {
          return Answer::value(seams.bridge->call_bridge_tool(app, call.tool, call.arguments));
        },
    .did_not_finish = [](const BridgeToolArguments&) { return Answer::sentence(kBridgeDidNotAnswer); },
};

struct TokenArguments {
  std::string token;
  std::string base_url;
};

// The checks run in the task; the keyring's calls, which may wait up to
// its limit, run on the blocking pool so the tasks stay free for others.
constexpr CommandRow<TokenArguments> kStoreTokenRow{
    .name = kStoreTokenCommand,
    .read = [](const fw::Args& args) -> base::Result<TokenArguments> {
      ORLIX_TRY(std::string token, args.get<std::string>("token"));
      ORLIX_TRY(std::string base_url, args.get<std::string>("baseUrl"));
      return TokenArguments{.token = std::move(token), .base_url = std::move(base_url)};
    },
    .in_task = [](const Seams&, fw::AppHandle&, TokenArguments& call) -> std::optional<Answer> {
      // Trimmed in place, before the checks, so the step stores exactly the text that was checked.
      // A token of three spaces becomes empty and is answered with kNoTokenToStore.
      call.token = std::string(base::trim_white_space(call.token));
      call.base_url = std::string(base::trim_white_space(call.base_url));
      if (call.token.empty()) return Answer::sentence(kNoTokenToStore);
      if (!bridge_tool::is_bridge_base_address(call.base_url)) return Answer::sentence(kNotABridgeAddress);
      return std::nullopt;
    },
    .step =
        [](const Seams& seams, fw::AppHandle& app, const TokenArguments& call) {
          // A failed store returns here, so the previous address stays and no token state is
          // emitted.
          if (auto stored = seams.bridge->store_bridge_token(call.token); !stored)
            return Answer::sentence(stored.error().message);
          set_bridge_base_url(app, call.base_url);
          // Emitted last, when both the token and the address are in place for whoever reacts to
          // it.
          seams.bridge->emit_token_state(app);
          return Answer::value(nullptr);
        },
    .did_not_finish = [](const TokenArguments&) { return Answer::sentence(kTokenNotStored); },
};

struct CommandEntry {
  std::string_view name;
  CommandTask task;
};

// The row is a template argument by reference, so each row gets its own function and a bare
// pointer is enough to carry it. This needs rows with static storage, as the constants above have.
template <const auto& Row>
constexpr CommandEntry entry() {
  return {Row.name, &run_command<Row>};
}

constexpr std::array<CommandEntry, 7> kCommandTable = {
    entry<kFilesRow>(),    entry<kWorkspaceRow>(),  entry<kServicesRow>(),     entry<kOllamaRow>(),
    entry<kSettingsRow>(), entry<kBridgeToolRow>(), entry<kStoreTokenRow>(),
};

// Compared position by position at compile time, so swapping two rows, or renaming a command in
// one place only, stops the build.
static_assert([] {
  for (std::size_t i = 0; i < kCommandTable.size(); ++i)
    if (kCommandTable[i].name != kDesktopCommands[i]) return false;
  return true;
}(), "the table holds the seven commands, in the order kDesktopCommands lists them");

}  // namespace

// The table is a compile-time constant, so a lookup needs no lock and no set-up beforehand.
CommandTask command_task(std::string_view name) {
  for (const CommandEntry& command : kCommandTable) {
    if (command.name == name) return command.task;
  }
  return nullptr;
}

}  // namespace orlix::app
