#pragma once
// The checks of bundle verification on each listed file, in two passes:
// first the links (the file and each folder above it up to the root are
// neither a symbolic link nor a mount point, looked at without following a
// link), then the contents (the file opened without following a link and
// without waiting, regular files only; its size first, then its SHA-256
// read in 64 KiB pieces) of the entries before the first one whose links
// failed. A file's own checks run in that order, so the two passes give
// what checking each file whole, one after another, would give.
//
// Guarantees:
//   - The entries are checked on up to `threads` threads at once, yet the
//     outcome is that of a check one after another in list order: the
//     first entry in list order that fails, with its sentence. Entries
//     after a failed one are not started once the failure is known; every
//     entry before it is checked to its end.
//   - No file is opened before every link check has ended.
//   - When every listed file passed its link checks, `beside` runs on one
//     thread right after the link pass, while the others hash, and on every
//     thread again once nothing is left to hash, so that it can share its
//     work out over threads that would be idle. It must return once its
//     work is done, however many threads run it and when; it is not run
//     when a link check failed.
//   - A folder one thread found sound with all folders above it is not
//     looked at again by that thread in the same call.
//   - relative[i] is the path of entry i with its empty and "." segments
//     left out, looked up under the folder descriptor root_fd.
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
                                               const std::function<void()>& beside);

}  // namespace orlix::services
