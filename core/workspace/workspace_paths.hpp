#pragma once
// Paths inside an opened folder. The page names a place by a path relative
// to the folder; nothing it sends can reach outside it.
//   - validate_relative_path: "/" and "\" both separate; refused (invalid_path
//     "Choose a name inside the opened folder.") are a leading separator,
//     NUL, an empty, "." or ".." component, and a component that fails the
//     name rules (files::passes_name_rules: no trailing dot or space, no
//     control or < > : " | ? *, no reserved device stem). Empty text is the
//     folder itself where allowed.
//   - resolve_in_root: the opened folder must still be the folder it was (a
//     directory, not a link, at its canonical path, the same device, inode
//     and, where the file system keeps one, birth time: else unsafe_path
//     "The opened folder moved or became a link. Open it again."), and every
//     existing component below it neither a symbolic link nor a mount point
//     (unsafe_path "Links and junctions cannot be used in a local folder.")
//     nor, by the end of the walk, somewhere else than its path inside the
//     folder leads (unsafe_path "That path leaves the opened folder."). A
//     missing component is accepted when the path need not exist, and ends
//     the tests. The components are walked once from the opened folder, each
//     looked up in the one before, so the cost grows with the depth alone; a
//     path the system would find too long is answered as the system would.
//     Returns the root joined to the components, not a canonical form.
//   - resolve_worksheet_path: the same for a worksheet: a last component
//     ending in ".orlix" in any ASCII case (invalid_type), and a folder that
//     exists (invalid_path "Create the folder before saving a worksheet in
//     it.").
// These checks look at paths; the work that follows reaches its folder
// again through descriptors (folder_reach.hpp), so a link swapped in after
// the checks is still never followed.
// System failures are `io` with the contexts of workspace_error.hpp.
// Stateless; any thread.
//
// Usage:
//   ORLIX_TRY(auto parts, validate_relative_path(request.path, true));
//   ORLIX_TRY(std::string full, resolve_in_root(files, root, parts, true));

#include <string>
#include <string_view>
#include <vector>

#include "core/workspace/workspace_error.hpp"
#include "core/workspace/workspace_state.hpp"
#include "platform/files.hpp"

namespace orlix::workspace {

using Components = std::vector<std::string>;

WorkspaceResult<Components> validate_relative_path(std::string_view text, bool allow_empty);

WorkspaceResult<std::string> resolve_in_root(platform::Files& files, const OpenedRoot& root,
                                             const Components& components, bool must_exist);

// What a look at the opened folder's place found is the folder that was
// opened: the same device and inode and, where both looks have one, the
// same birth time.
bool is_opened_folder(const platform::FileStat& stat, const OpenedRoot& root);

struct WorksheetPath {
  std::string full;       // the root joined to the components
  Components components;  // the last one is the worksheet's name
};

WorkspaceResult<WorksheetPath> resolve_worksheet_path(platform::Files& files, const OpenedRoot& root,
                                                      std::string_view text, bool must_exist);

// The last extension (after the last "."; none for a name that is only a
// leading "." and text) is "orlix" in any ASCII case.
bool has_worksheet_extension(std::string_view name);

// The root joined to the first `count` components ("/" joins, "/" itself
// never doubled).
std::string join_in_root(const std::string& root, const Components& components, std::size_t count);

}  // namespace orlix::workspace
