#pragma once
// handle_workspace_request: every desktop_workspace action but the folder
// picker, against one WorkspaceState.
//   - The state lock is taken first; poisoned: `unavailable` "The local
//     folder is unavailable. Restart Orlix Desktop.", nothing done.
//   - pick_folder: invalid_request "Use the native folder picker." (the
//     dispatcher runs the picker itself).
//   - list_recent: the list, newest first; open_recent: folder_opening.hpp
//     (the lock is let go for its disk checks).
//   - list, read, write, mkdir: the `rootId` is looked up before any other
//     test (folder_closed "Open a local folder again." when it names no
//     opened folder); a `write` to an opened folder then advances the write
//     sequence at once, whatever happens next. The action runs with the lock
//     held, disk work included.
// Nothing here checks the caller: the framework's permission check of the
// command is the gate.
// An exception from below (a bug, or a file-system hook in a test) unwinds
// through the held lock and leaves it poisoned.
// Thread: any; blocking.
//
// Usage:
//   auto state = load_workspace_state({.recent_file = path});
//   auto answer = handle_workspace_request(*state, *read_workspace_call_request(call_text));
//   reply(answer ? write_workspace_response(std::move(*answer)) : workspace_error_to_json(answer.error()));

#include "core/workspace/workspace_error.hpp"
#include "core/workspace/workspace_request.hpp"
#include "core/workspace/workspace_response.hpp"
#include "core/workspace/workspace_state.hpp"

namespace orlix::workspace {

WorkspaceResult<WorkspaceResponse> handle_workspace_request(WorkspaceState& state,
                                                            const WorkspaceRequest& request);

}  // namespace orlix::workspace
