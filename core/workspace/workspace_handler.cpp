/*
 * Turns one request into one response by running the function for its action and converting that
 * function's own response type to the common one. Control passes through three stages: open_recent
 * leaves before the lock is taken, pick_folder and list_recent are answered under it without a
 * root, and the other four need an opened root. The guard lives until the return, so those four
 * never overlap on one state.
 */
#include "core/workspace/workspace_handler.hpp"

#include <limits>

#include "core/workspace/folder_opening.hpp"
#include "core/workspace/recent_folders.hpp"
#include "core/workspace/worksheet_read.hpp"
#include "core/workspace/worksheet_write.hpp"
#include "core/workspace/workspace_listing.hpp"
#include "core/workspace/workspace_mkdir.hpp"

namespace orlix::workspace {
namespace {

// Passes an error through unchanged and moves a value into the common response type.
template <class Response>
WorkspaceResult<WorkspaceResponse> widen(WorkspaceResult<Response> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return WorkspaceResponse(std::move(*result));
}

}  // namespace

WorkspaceResult<WorkspaceResponse> handle_workspace_request(WorkspaceState& state,
                                                            const WorkspaceRequest& request) {
  // It takes the lock itself (a poisoned one answers the same), and lets it
  // go for its disk checks.
  if (request.action == WorkspaceAction::open_recent) return widen(open_recent_folder(state, request.id));

  auto guard = state.data().lock();
  if (!guard) return state_unavailable();
  WorkspaceData& data = **guard;
  if (request.action == WorkspaceAction::pick_folder)
    return workspace_failure(kInvalidRequest, kUsePickerMessage);
  if (request.action == WorkspaceAction::list_recent) return RecentResponse{recent_folder_entries(data.recent)};

  auto found = data.roots.find(request.root_id);
  if (found == data.roots.end()) return workspace_failure(kFolderClosed, kFolderClosedMessage);
  const OpenedRoot root = found->second;
  platform::Files& files = state.files();
  switch (request.action) {
    case WorkspaceAction::list: return widen(list_folder(files, root, request.path));
    case WorkspaceAction::read: return widen(read_worksheet_file(files, root, request.path));
    case WorkspaceAction::write: {
      // Tested before the increment, so the number cannot wrap to 0 and repeat earlier ones.
      // Poisoning makes later requests unavailable too, not just this write.
      if (data.write_sequence == std::numeric_limits<std::uint64_t>::max()) {
        guard->poison();
        return state_unavailable();
      }
      const std::uint64_t seq = ++data.write_sequence;
      return widen(write_worksheet_file(files, state.clock(), root, request, seq));
    }
    case WorkspaceAction::mkdir: return widen(make_workspace_folder(files, root, request.path));
    // These three have returned above. Naming them instead of using a default lets the compiler
    // warn about an action added later.
    case WorkspaceAction::pick_folder:
    case WorkspaceAction::list_recent:
    case WorkspaceAction::open_recent: break;
  }
  ORLIX_ASSERT(false && "every action is answered above");
  return state_unavailable();
}

}  // namespace orlix::workspace
