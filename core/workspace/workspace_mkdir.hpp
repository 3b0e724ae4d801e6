#pragma once
// The `mkdir` action: one new folder (not its parents) inside an opened
// folder, 0777 less the umask, made in its parent reached through
// descriptors (folder_reach.hpp).
// Errors: the path checks' (workspace_paths.hpp); invalid_path "Create the
// parent folder first." when the parent is missing or no folder; `io`
// "Cannot create this folder" when the name is taken or the system refuses.
// Called with the WorkspaceState lock held.
//
// Usage:
//   ORLIX_TRY(CreatedResponse created, make_workspace_folder(files, root, "plans/2024"));

#include <string_view>

#include "core/workspace/workspace_error.hpp"
#include "core/workspace/workspace_response.hpp"
#include "core/workspace/workspace_state.hpp"
#include "platform/files.hpp"

namespace orlix::workspace {

WorkspaceResult<CreatedResponse> make_workspace_folder(platform::Files& files, const OpenedRoot& root,
                                                       std::string_view path_text);

}  // namespace orlix::workspace
