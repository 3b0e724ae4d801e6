/*
 * Connects the page's workspace requests to the core workspace code and turns its results into
 * JSON. load_workspace_state must run first, because the other two methods look up the state it
 * registers with the application and refuse when it is missing. A pick also goes through the
 * desktop's dialog before it joins the same path, and both end in answer().
 */
#include "app/workspace/desktop_workspace.hpp"

#include <optional>
#include <utility>

#include "app/commands/command_dispatch.hpp"
#include "core/workspace/folder_opening.hpp"
#include "core/workspace/workspace_error.hpp"
#include "core/workspace/workspace_handler.hpp"
#include "core/workspace/workspace_state.hpp"
#include "framework/plugins/dialog.hpp"

namespace orlix::app {
namespace {

using Json = nlohmann::ordered_json;

// Failures pass through with their code and message unchanged; only a success is written as JSON.
base::RecordResult<Json> answer(workspace::WorkspaceResult<workspace::WorkspaceResponse> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return workspace::write_workspace_response(std::move(*result));
}

base::RecordResult<Json> state_unavailable() {
  return base::fail_record(std::string(workspace::kUnavailable),
                           std::string(workspace::kStateUnavailableMessage));
}

// No choice stays empty, which is how a cancelled dialog is told from a failed one further on.
// Whatever is not a path is passed on as an address for the core to judge.
std::optional<workspace::PickedChoice> choice_of(const std::optional<fw::PickedFolder>& picked) {
  if (!picked) return std::nullopt;
  const auto kind = picked->kind == fw::PickedFolder::Kind::path ? workspace::PickedChoice::Kind::path
                                                                 : workspace::PickedChoice::Kind::address;
  return workspace::PickedChoice{.kind = kind, .value = picked->value};
}

}  // namespace

void DesktopWorkspace::load_workspace_state(fw::AppHandle& app, const std::string& recent_folders_path) {
  // Options left at their defaults are handed on as they are; the core fills in the system's files
  // and clock.
  app.manage(workspace::load_workspace_state(
      {.files = options_.files, .now_ns = options_.now_ns, .recent_file = recent_folders_path}));
}

base::RecordResult<Json> DesktopWorkspace::pick_workspace_folder(fw::AppHandle& app) {
  auto state = app.try_state<workspace::WorkspaceState>();
  // Checked before the dialog, so the user is not asked for a folder that could not be opened.
  if (!state) return state_unavailable();
  auto dialogs = app.try_state<fw::Dialogs>();
  if (!dialogs) return base::fail_record(std::string(workspace::kUnavailable), std::string(kPickerDidNotFinish));
  // No title, start folder or parent: the desktop's own folder picker as it comes.
  auto picked = dialogs->pick_folder(fw::FolderPickOptions{});
  // The picker's own error text is dropped, and the page gets the same answer as when there is no
  // dialog service.
  if (!picked) return base::fail_record(std::string(workspace::kUnavailable), std::string(kPickerDidNotFinish));
  // The outer result has been checked by now, so *picked is the choice itself and is empty when
  // the user cancelled.
  return answer(workspace::open_picked_folder(*state, choice_of(*picked)));
}

base::RecordResult<Json> DesktopWorkspace::handle_workspace_request(fw::AppHandle& app,
                                                                    const workspace::WorkspaceRequest& request) {
  auto state = app.try_state<workspace::WorkspaceState>();
  if (!state) return state_unavailable();
  return answer(workspace::handle_workspace_request(*state, request));
}

std::shared_ptr<DesktopWorkspace> make_desktop_workspace(DesktopWorkspaceOptions options) {
  return std::make_shared<DesktopWorkspace>(std::move(options));
}

}  // namespace orlix::app
