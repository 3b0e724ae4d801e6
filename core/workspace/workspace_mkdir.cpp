#include "core/workspace/workspace_mkdir.hpp"

#include "core/workspace/folder_reach.hpp"
#include "core/workspace/workspace_paths.hpp"

namespace orlix::workspace {

WorkspaceResult<CreatedResponse> make_workspace_folder(platform::Files& files, const OpenedRoot& root,
                                                       std::string_view path_text) {
  ORLIX_TRY(Components parts, validate_relative_path(path_text, false));
  ORLIX_TRY_VOID(resolve_in_root(files, root, parts, false));
  auto parent = files.stat(join_in_root(root.path, parts, parts.size() - 1));
  if (!parent || parent->type != platform::FileType::directory) {
    return workspace_failure(kInvalidPath, kMissingParentMessage);
  }
  ORLIX_TRY(ReachedFolder at, reach_folder(files, root, parts, parts.size() - 1, kCannotCreateFolder));
  if (auto made = files.mkdir_at(at.folder(), parts.back(), 0777); !made) {
    return workspace_io_error(kCannotCreateFolder, made.error());
  }
  return CreatedResponse{};
}

}  // namespace orlix::workspace
