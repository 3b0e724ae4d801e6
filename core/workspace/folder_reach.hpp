#pragma once
// The folders that a read, save, listing or new folder works in, reached
// through descriptors after the path checks (workspace_paths.hpp), so that
// every file-system call that follows acts in a folder that is inside the
// opened folder at the moment it was reached, whatever the paths say by
// then:
//   - the opened folder is opened from "/" with no symbolic link on any
//     component and must be the very folder that was opened (device,
//     inode and birth time: is_opened_folder), else unsafe_path "The opened folder moved or became a link.
//     Open it again.";
//   - each component below it is opened relative to the one before, never
//     through a link, and must not be the root of another mount: a link or
//     mount swapped in answers unsafe_path "Links and junctions cannot be
//     used in a local folder.";
//   - any other failure is `io` with the caller's context.
// The folder reached is opened for reading, so it can be listed and
// flushed; the ones on the way (and the opened folder, when it is not the
// one reached) only for *_at calls. Stateless; any thread.
//
// Usage:
//   ORLIX_TRY(ReachedFolder at, reach_folder(files, root, parts, parts.size() - 1, kCannotPrepareWorksheet));
//   files.open_at(at.folder(), name, {...});

#include <cstddef>
#include <string_view>

#include "core/workspace/workspace_error.hpp"
#include "core/workspace/workspace_paths.hpp"
#include "core/workspace/workspace_state.hpp"
#include "platform/files.hpp"

namespace orlix::workspace {

class ReachedFolder {
 public:
  ReachedFolder(platform::UniqueFd root, platform::UniqueFd inner)
      : root_(std::move(root)), inner_(std::move(inner)) {}
  int root() const { return root_.get(); }
  // The folder reached: the opened folder itself for no components.
  int folder() const { return inner_ ? inner_.get() : root_.get(); }

 private:
  platform::UniqueFd root_;
  platform::UniqueFd inner_;
};

// The opened folder and the folder its first `count` components name.
WorkspaceResult<ReachedFolder> reach_folder(platform::Files& files, const OpenedRoot& root,
                                            const Components& components, std::size_t count,
                                            std::string_view context);

}  // namespace orlix::workspace
