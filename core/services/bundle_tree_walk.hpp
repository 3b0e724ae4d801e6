#pragma once
// The walk of bundle verification: every entry of the whole folder tree
// under the root, hidden ones included, must be a listed file, a folder or
// the top-level manifest.json; a link or mount point anywhere is refused; a
// name that is not UTF-8 can never be listed.
//
// Guarantees:
//   - Folders are listed on up to `threads` threads at once, yet the outcome
//     is the one of a walk of one folder at a time, depth first with a stack
//     of folders starting at the root (the folder pushed last listed next),
//     each folder's entries in the order the file system lists them: the
//     sentence that walk would meet first.
//   - root is the canonical root and root_fd a descriptor of it; folders
//     below are listed and entries looked at under root_fd, never through a
//     link.
// Errors: the verification sentences (bundle_verification.hpp).
// Thread: any; keeps nothing past the call.
//
// Usage:
//   ORLIX_TRY_VOID(walk_bundle_tree(files, root, root_fd, listed, check_thread_count()));

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/base/error.hpp"
#include "platform/files.hpp"

namespace orlix::services {

base::Result<void> walk_bundle_tree(platform::Files& files, const std::string& root, int root_fd,
                                    const std::unordered_set<std::string_view>& listed, std::size_t threads);

}  // namespace orlix::services
