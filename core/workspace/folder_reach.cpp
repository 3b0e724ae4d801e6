#include "core/workspace/folder_reach.hpp"

#include <algorithm>
#include <cerrno>

namespace orlix::workspace {

WorkspaceResult<ReachedFolder> reach_folder(platform::Files& files, const OpenedRoot& root,
                                            const Components& components, std::size_t count,
                                            std::string_view context) {
  const std::size_t depth = std::min(count, components.size());
  // Only the folder reached is opened for reading (to list or flush it);
  // the ones on the way need only be passed through.
  auto root_fd =
      files.open_no_links(platform::kCurrentFolder, root.path, {.directory = true, .path_only = depth > 0});
  if (!root_fd) {
    // The canonical path held no link when the folder was opened.
    if (root_fd.error().code == ELOOP) return workspace_failure(kUnsafePath, kRootChangedMessage);
    return workspace_io_error(context, root_fd.error());
  }
  auto root_stat = files.fstat(root_fd->get());
  if (!root_stat) return workspace_io_error(context, root_stat.error());
  if (!is_opened_folder(*root_stat, root)) return workspace_failure(kUnsafePath, kRootChangedMessage);

  platform::UniqueFd inner;
  for (std::size_t i = 0; i < depth; ++i) {
    const int base = inner ? inner.get() : root_fd->get();
    auto next = files.open_no_links(base, components[i], {.directory = true, .path_only = i + 1 < depth});
    if (!next) {
      if (next.error().code == ELOOP) return workspace_failure(kUnsafePath, kLinkOnPathMessage);
      return workspace_io_error(context, next.error());
    }
    auto stat = files.fstat(next->get());
    if (!stat) return workspace_io_error(context, stat.error());
    if (stat->mount_root) return workspace_failure(kUnsafePath, kLinkOnPathMessage);
    inner = std::move(*next);
  }
  return ReachedFolder(std::move(*root_fd), std::move(inner));
}

}  // namespace orlix::workspace
