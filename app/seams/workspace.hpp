#pragma once
// Folders the user opens (desktop_workspace): the workspace state with its
// recent folders, the folder picker, and the work in a folder.
//
// Until the workspace module lands its request is the value the page sent,
// read strictly from the call text as an object (a repeated member refused),
// with `action` "pick_folder" choosing the picker; the module's own typed
// reader then takes the dispatcher row's place.
//
// Usage:
//   seams.workspace->load_workspace_state(app, data_folder + "/recent-folders.json");
//   auto answer = request.pick_folder ? seams.workspace->pick_workspace_folder(app, request)
//                                     : seams.workspace->handle_workspace_request(app, request);
//
// Thread: as stated per call. "pick_*" and "handle_*" block: never on the UI
// thread (the dispatcher checks).

#include <string>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

// What a workspace request asks for: the folder picker, or work in a folder.
struct WorkspaceRequest {
  bool pick_folder = false;
  nlohmann::ordered_json value;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Loads the recent-folder list and registers WorkspaceState (set-up).
  virtual void load_workspace_state(fw::AppHandle& app, const std::string& recent_folders_path) = 0;
  // Success: the response value; failure: the WorkspaceError record.
  virtual base::RecordResult<nlohmann::ordered_json> pick_workspace_folder(fw::AppHandle& app,
                                                                           const WorkspaceRequest& request) = 0;
  virtual base::RecordResult<nlohmann::ordered_json> handle_workspace_request(fw::AppHandle& app,
                                                                              const WorkspaceRequest& request) = 0;
};

}  // namespace orlix::app
