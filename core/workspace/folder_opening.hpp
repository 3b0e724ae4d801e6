#pragma once
// Opening folders: the folder picker's choice and the recent list's
// records become opened folders with a fresh `rootId`.
//   - open_workspace_folder: the path is made canonical (`io` "Cannot open
//     that folder: ..." when it cannot be), must be a folder (invalid_folder
//     "The selected location is not a folder.") on a file system that holds
//     files (proc, sysfs and the like: invalid_folder "The selected folder
//     is not a local filesystem location."; network shares are fine), and
//     is registered under the next number. The folder moves to the front of
//     the recent list, which is saved at once; a failed save answers `io`
//     "Cannot remember recent folders: ..." but the folder stays registered
//     and first in the list in memory. A path that is not UTF-8 is opened
//     and left out of the list. Canonicalisation and the folder test run
//     before the lock; the registration and the save under it.
//   - open_recent_folder: the record with exactly that `id`
//     (recent_missing "That recent folder is no longer available.");
//     its folder must still be a folder, not a link, at that canonical path
//     (recent_missing "That recent folder moved or changed. Open it again
//     with the folder picker."). The lock is let go for these disk checks.
//   - open_picked_folder: nothing chosen is `cancelled`; an address is
//     used only as a file: URL with no host or "localhost", whose decoded
//     path is absolute and holds no NUL (invalid_folder "The selected folder
//     is not a local filesystem location.").
// A poisoned lock, or a root number run out, answers `unavailable` "The
// local folder is unavailable. Restart Orlix Desktop.".
// Thread: any; blocking.
//
// Usage:
//   auto folder = open_picked_folder(state, PickedChoice{.kind = PickedChoice::Kind::path, .value = "/home/me"});
//   auto again = open_recent_folder(state, id);

#include <optional>
#include <string>
#include <string_view>

#include "core/workspace/workspace_error.hpp"
#include "core/workspace/workspace_response.hpp"
#include "core/workspace/workspace_state.hpp"

namespace orlix::workspace {

// What the folder picker handed back.
struct PickedChoice {
  enum class Kind { path, address };
  Kind kind = Kind::path;
  std::string value;
};

WorkspaceResult<FolderResponse> open_workspace_folder(WorkspaceState& state, const std::string& path);

WorkspaceResult<FolderResponse> open_recent_folder(WorkspaceState& state, std::string_view id);

// The local path a file: address names.
WorkspaceResult<std::string> folder_address_to_path(std::string_view address);

// `folder`, or `cancelled` for no choice.
WorkspaceResult<WorkspaceResponse> open_picked_folder(WorkspaceState& state,
                                                      const std::optional<PickedChoice>& choice);

}  // namespace orlix::workspace
