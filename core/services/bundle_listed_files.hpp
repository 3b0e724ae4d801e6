#pragma once
// The checks of bundle verification on each listed file: the file and each
// folder above it up to the root neither a symbolic link nor a mount point,
// the file opened without following a link and without waiting (regular
// files only), its size first, then its SHA-256 read in 64 KiB pieces.
//
// Guarantees:
//   - The files are checked on up to `threads` threads at once, yet the
//     outcome is the one a check of one file after another in list order
//     would give: the sentence of the first entry in list order that fails.
//     Entries after a failed one are not started once the failure is known;
//     every entry before it is checked to its end.
//   - A folder found sound with all folders above it is not looked at again
//     in the same call.
//   - relative[i] is entries[i].path with its empty and "." segments left
//     out, looked up under the folder descriptor root_fd.
// Errors: the verification sentences (bundle_verification.hpp).
// Thread: any; keeps nothing past the call.
//
// Usage:
//   ORLIX_TRY_VOID(check_listed_files(files, root_fd, entries, relative, check_thread_count()));

#include <cstddef>
#include <span>
#include <string>

#include "core/base/error.hpp"
#include "core/services/bundle_manifest.hpp"
#include "platform/files.hpp"

namespace orlix::services {

base::Result<void> check_listed_files(platform::Files& files, int root_fd, std::span<const FileHash> entries,
                                      std::span<const std::string> relative, std::size_t threads);

}  // namespace orlix::services
