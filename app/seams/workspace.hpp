#pragma once
// Folders the user opens (desktop_workspace): the workspace state with its
// recent folders, the folder picker, and the work in a folder. Requests
// arrive read: the dispatcher reads them strictly from the call text
// (workspace::read_workspace_call_request) and sends `pick_folder` to the
// picker, every other action to the handler.
//
// Usage:
//   seams.workspace->load_workspace_state(app, data_folder + "/recent-folders.json");
//   auto answer = request.action == workspace::WorkspaceAction::pick_folder
//                     ? seams.workspace->pick_workspace_folder(app)
//                     : seams.workspace->handle_workspace_request(app, request);
//
// Thread: as stated per call. "pick_*" and "handle_*" block: never on the UI
// thread (the dispatcher checks).

#include <string>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/workspace/workspace_request.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Loads the recent-folder list and registers WorkspaceState (set-up).
  virtual void load_workspace_state(fw::AppHandle& app, const std::string& recent_folders_path) = 0;
  // The folder picker, then the chosen folder opened. Success: the response
  // value; failure: the WorkspaceError record.
  virtual base::RecordResult<nlohmann::ordered_json> pick_workspace_folder(fw::AppHandle& app) = 0;
  virtual base::RecordResult<nlohmann::ordered_json> handle_workspace_request(
      fw::AppHandle& app, const workspace::WorkspaceRequest& request) = 0;
};

}  // namespace orlix::app
