#pragma once
// The checks of bundle verification on each listed file, in two passes:
//   - check_listed_links: the file and each folder above it up to the root
//     are neither a symbolic link nor a mount point (looked at without
//     following a link); a folder one thread found sound with all folders
//     above it is not looked at again by that thread in the same call;
//   - check_listed_contents: the file opened without following a link and
//     without waiting (regular files only), its size first, then its
//     SHA-256 read in 64 KiB pieces.
// A file's own checks run in that order, so running the first pass over
// the list and the second over the entries before the first pass's failure
// gives what checking each file whole, one after another, would give.
//
// Guarantees:
//   - The entries are checked on up to `threads` threads at once, yet the
//     outcome is that of a check one after another in list order: the
//     first entry in list order that fails, with its sentence. Entries
//     after a failed one are not started once the failure is known; every
//     entry before it is checked to its end.
//   - relative[i] is the path of entry i with its empty and "." segments
//     left out, looked up under the folder descriptor root_fd.
// Errors: the verification sentences (bundle_verification.hpp).
// Thread: any; keeps nothing past the call.
//
// Usage:
//   auto bad_link = check_listed_links(files, root_fd, relative, threads);
//   const std::size_t sound = bad_link ? bad_link->index : relative.size();
//   auto bad_file = check_listed_contents(files, root_fd, entries.first(sound), relative.first(sound), threads);

#include <cstddef>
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

std::optional<EntryFailure> check_listed_links(platform::Files& files, int root_fd,
                                               std::span<const std::string> relative, std::size_t threads);

std::optional<EntryFailure> check_listed_contents(platform::Files& files, int root_fd,
                                                  std::span<const FileHash> entries,
                                                  std::span<const std::string> relative, std::size_t threads);

}  // namespace orlix::services
