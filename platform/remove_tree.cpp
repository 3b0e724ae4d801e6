/*
 * Removes a folder depth first: opens it relative to its parent, deletes its entries by descriptor
 * and name, then the folder itself. Each level keeps its first error and goes on, and the level
 * above treats that error as one of its own.
 */
#include "platform/remove_tree.hpp"

#include <cerrno>
#include <optional>
#include <vector>

namespace orlix::platform {
namespace {

void keep_first(std::optional<OsError>& first, const OsResult<void>& result) {
  if (!result && result.error().code != ENOENT && !first) first = result.error();
}

OsResult<void> remove_at_depth(Files& files, int dir, const std::string& name, int depth) {
  if (depth >= kMaxRemovalDepth) return fail_os(ELOOP, "cannot remove " + name + ": nested too deep");
  ORLIX_TRY(UniqueFd folder, files.open_at(dir, name, {.directory = true, .no_follow = true}));
  ORLIX_TRY(std::vector<DirEntry> entries, files.read_dir_at(folder.get(), "."));
  std::optional<OsError> first;
  for (const DirEntry& entry : entries) {
    FileType type = entry.type;
    // A file system may leave the entry type unreported. If the lookup fails too, the entry is
    // treated as a file and unlink decides the result.
    if (type == FileType::unknown) {
      auto info = files.stat_at(folder.get(), entry.name, Follow::no_links);
      if (info) type = info->type;
    }
    if (type == FileType::directory) {
      keep_first(first, remove_at_depth(files, folder.get(), entry.name, depth + 1));
    } else {
      keep_first(first, files.unlink_at(folder.get(), entry.name, Unlink::file));
    }
  }
  // After a failure inside, this step can fail as not empty; the earlier, more telling error is
  // the one kept.
  keep_first(first, files.unlink_at(dir, name, Unlink::folder));
  if (first) return std::unexpected(std::move(*first));
  return {};
}

}  // namespace

OsResult<void> remove_folder_tree_at(Files& files, int dir, const std::string& name) {
  return remove_at_depth(files, dir, name, 0);
}

}  // namespace orlix::platform
