#pragma once
// app/workspace owns local folders as the program wires them: the Workspace
// seam over core/workspace (desktop_workspace, the folder picker, the recent
// folders).
//
// The real Workspace seam: WorkspaceState as managed state, the folder
// picker, and the desktop_workspace requests, all through core/workspace.
//   - load_workspace_state reads the recent-folder list and registers a
//     fresh WorkspaceState with the application (set-up).
//   - pick_workspace_folder shows the framework's folder picker
//     (app.state<fw::Dialogs>(), no title, start folder or parent window)
//     and opens what was chosen: `cancelled` for no choice; a picker that
//     cannot be shown answers `unavailable` "The folder picker did not
//     finish.".
//   - Without a WorkspaceState (an application built without set-up) every
//     request is `unavailable` "The local folder is unavailable. Restart
//     Orlix Desktop.".
//   - Requests arrive read (workspace::read_workspace_call_request, in the
//     dispatcher's row); nothing here checks the caller: the framework's
//     permission check of the command is the gate.
// Thread: load on the set-up thread; the rest block and belong on the
// blocking pool.
//
// Usage:
//   seams.workspace = make_desktop_workspace({});
//   seams.workspace->load_workspace_state(app, data_folder + "/recent-folders.json");
//   auto answer = seams.workspace->handle_workspace_request(app, request);

#include <memory>
#include <string>

#include "app/seams/workspace.hpp"
#include "core/files/file_state.hpp"
#include "platform/files.hpp"

namespace orlix::app {

struct DesktopWorkspaceOptions {
  platform::Files* files = nullptr;  // the system's files when null
  files::NanoClock now_ns{};         // the system clock when empty
};

class DesktopWorkspace final : public Workspace {
 public:
  explicit DesktopWorkspace(DesktopWorkspaceOptions options) : options_(std::move(options)) {}

  void load_workspace_state(fw::AppHandle& app, const std::string& recent_folders_path) override;
  base::RecordResult<nlohmann::ordered_json> pick_workspace_folder(fw::AppHandle& app) override;
  base::RecordResult<nlohmann::ordered_json> handle_workspace_request(
      fw::AppHandle& app, const workspace::WorkspaceRequest& request) override;

 private:
  DesktopWorkspaceOptions options_;
};

std::shared_ptr<DesktopWorkspace> make_desktop_workspace(DesktopWorkspaceOptions options);

}  // namespace orlix::app
