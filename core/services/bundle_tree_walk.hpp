#pragma once
// The walk of bundle verification: every entry of the whole folder tree
// under the root, hidden ones included, must be a listed file, a folder or
// the top-level manifest.json; a link or mount point anywhere is refused; a
// name that is not UTF-8 can never be listed.
//
// Guarantees:
//   - run() may be called by any number of threads, at any time: each one
//     lists folders until none is left to list or being listed, then
//     returns; folders are shared out over the threads that run it.
//   - first_failure(), once every run() has returned and at least one was
//     called: the outcome of a walk of one folder at a time, depth first
//     with a stack of folders starting at the root (the folder pushed last
//     listed next), each folder's entries in the order the file system
//     lists them: the sentence that walk would meet first, or nothing.
//   - An entry the listing gives as a regular file and whose path is listed
//     is not looked at again: the listed files' own checks looked at each
//     for a link or a mount point, and the walk counts only once they passed.
//   - root is the canonical root and root_fd a descriptor of it; folders
//     below are listed and entries looked at under root_fd, never through a
//     link.
// Errors: the verification sentences (bundle_verification.hpp).
// Thread: run() any; the rest on the owner's thread after every run() has returned.
//
// Usage:
//   BundleTreeWalk walk(files, root, root_fd, listed);
//   run_on_threads(threads, [&] { walk.run(); });
//   if (auto sentence = walk.first_failure()) return fail(*sentence);

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/files.hpp"

namespace orlix::services {

class BundleTreeWalk {
 public:
  // Everything passed must outlive the walk.
  BundleTreeWalk(platform::Files& files, const std::string& root, int root_fd,
                 const std::unordered_set<std::string_view>& listed);
  BundleTreeWalk(const BundleTreeWalk&) = delete;
  BundleTreeWalk& operator=(const BundleTreeWalk&) = delete;

  void run();
  std::optional<std::string_view> first_failure() const;

 private:
  struct Folder {
    std::string relative;  // "" for the root
    // What a walk of one folder at a time would meet in it: its subfolders
    // in the order it pushes them, up to the failure that would end it.
    std::vector<Folder*> subfolders;
    std::optional<std::string_view> failure;
  };

  std::optional<std::string_view> list(const std::string& relative, std::vector<std::string>& subfolders);

  platform::Files& files_;
  const std::string& root_;
  const int root_fd_;
  const std::unordered_set<std::string_view>& listed_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Folder> folders_;  // a deque: pointers to its elements stay valid as it grows
  std::vector<Folder*> queue_;
  std::size_t busy_ = 0;
};

}  // namespace orlix::services
