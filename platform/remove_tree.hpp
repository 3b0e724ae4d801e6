#pragma once
// remove_folder_tree_at(files, dir, name): removes the folder `name` inside
// the folder descriptor `dir` (or the working folder, kCurrentFolder) with
// everything in it, without ever following a symbolic link.
//
// Guarantees:
//   - `name` must be a folder itself: a link or a file there is left alone
//     and the call fails (ENOTDIR).
//   - Inside, every folder is opened relative to the one above it with
//     O_NOFOLLOW|O_DIRECTORY and every entry is removed relative to its
//     folder's descriptor: a link is removed itself, never what it points
//     to, and a folder swapped for a link during the walk cannot lead the
//     removal anywhere else.
//   - Failures do not stop the walk: what can go goes, and the first
//     failure is returned. An entry that is already gone counts as removed.
//   - Folders nested deeper than kMaxRemovalDepth are left in place (ELOOP).
// Errors: OsError.
// Thread: any.
//
// Usage:
//   ORLIX_TRY(UniqueFd base, files.open_no_links(kCurrentFolder, base_path, {.directory = true}));
//   (void)remove_folder_tree_at(files, base.get(), "orlix-tool-0123...");

#include <string>

#include "platform/files.hpp"

namespace orlix::platform {

inline constexpr int kMaxRemovalDepth = 64;

OsResult<void> remove_folder_tree_at(Files& files, int dir, const std::string& name);

}  // namespace orlix::platform
