#pragma once
// The checks of bundle verification on each listed file, in order: the
// file and each folder above it up to the root are neither a symbolic link
// nor a mount point (looked at without following a link); the file opens
// without following a link and without waiting, and is a regular file; its
// size; its SHA-256, read in 64 KiB pieces.
//
// Guarantees:
//   - The entries are checked on up to `threads` threads at once, yet the
//     outcome is that of a check one after another in list order: the
//     first entry in list order that fails, with its sentence. Entries
//     after a failed one are not started once the failure is known; every
//     entry before it is checked to its end.
//   - `beside` runs on one thread as the checks start, while the others
//     check files, and on every thread again once nothing is left to check,
//     so that it can share its work out over threads that would be idle. It
//     must return once its work is done, however many threads run it and
//     when.
//   - A folder one thread found sound with all folders above it is not
//     looked at again by that thread in the same call.
//   - relative[i] is the path of entry i with its empty and "." segments
//     left out, looked up under the folder descriptor root_fd.
//   - `recorded` (tests) runs on the checking thread each time an entry's
//     failure has been recorded as the outcome so far, with its index.
// Errors: the verification sentences (bundle_verification.hpp).
// Thread: any; every thread has ended when the call returns.
//
// Usage:
//   BundleTreeWalk walk(files, root, root_fd, listed);
//   auto bad = check_listed_files(files, root_fd, entries, relative, threads, [&] { walk.run(); });

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/base/error.hpp"
#include "core/services/bundle_manifest.hpp"
#include "platform/files.hpp"

namespace orlix::services {

struct EntryFailure {
  std::size_t index = 0;  // into the list
  base::Error error;
};

std::optional<EntryFailure> check_listed_files(platform::Files& files, int root_fd,
                                               std::span<const FileHash> entries,
                                               std::span<const std::string> relative, std::size_t threads,
                                               const std::function<void()>& beside,
                                               const std::function<void(std::size_t index)>& recorded = nullptr);

}  // namespace orlix::services
