#include "core/services/bundle_tree_walk.hpp"

#include <utility>

#include "core/base/utf8.hpp"
#include "core/services/bundle_link.hpp"
#include "core/services/bundle_verification.hpp"
#include "core/services/runtime_target.hpp"

namespace orlix::services {
using platform::Files;
using platform::FileType;
using platform::Follow;

BundleTreeWalk::BundleTreeWalk(Files& files, const std::string& root, int root_fd,
                               const std::unordered_set<std::string_view>& listed)
    : files_(files), root_(root), root_fd_(root_fd), listed_(listed) {
  queue_.push_back(&folders_.emplace_back());
}

void BundleTreeWalk::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || busy_ == 0; });
    if (queue_.empty()) return;
    Folder* folder = queue_.back();
    queue_.pop_back();
    ++busy_;
    lock.unlock();
    std::vector<std::string> subfolders;
    folder->failure = list(folder->relative, subfolders);
    lock.lock();
    for (std::string& relative : subfolders) {
      Folder* sub =
          &folders_.emplace_back(Folder{.relative = std::move(relative), .subfolders = {}, .failure = {}});
      folder->subfolders.push_back(sub);
      queue_.push_back(sub);
    }
    --busy_;
    changed_.notify_all();
  }
}

// What a walk of one folder at a time would meet first, from what the
// listings found.
std::optional<std::string_view> BundleTreeWalk::first_failure() const {
  std::vector<const Folder*> stack{&folders_.front()};
  while (!stack.empty()) {
    const Folder* folder = stack.back();
    stack.pop_back();
    if (folder->failure) return folder->failure;
    stack.insert(stack.end(), folder->subfolders.begin(), folder->subfolders.end());
  }
  return std::nullopt;
}

// One folder's entries in the file system's order; a failure ends it.
std::optional<std::string_view> BundleTreeWalk::list(const std::string& relative,
                                                     std::vector<std::string>& subfolders) {
  // Entries are looked at under a descriptor of their own folder: one name
  // to look up each, not the whole way down from the root. It is opened
  // without following a link, so a folder swapped for one since it was
  // looked at is refused, not listed.
  platform::UniqueFd opened;
  int folder = root_fd_;
  if (!relative.empty()) {
    auto fd = files_.open_at(root_fd_, relative, {.directory = true, .no_follow = true, .path_only = true});
    if (!fd) return kNotInventoried;
    opened = std::move(*fd);
    folder = opened.get();
  }
  auto entries = relative.empty() ? files_.read_dir(root_) : files_.read_dir_at(folder, ".");
  if (!entries) return kNotInventoried;
  std::string path;  // one buffer for every entry's path relative to the root
  for (const platform::DirEntry& entry : *entries) {
    path.assign(relative);
    if (!path.empty()) path += '/';
    path += entry.name;
    // A listed file has been looked at for a link or a mount point by its
    // own check, which comes first; the walk only counts once that passed.
    if (entry.type == FileType::regular && listed_.contains(path)) continue;
    auto stat = files_.stat_at(folder, entry.name, Follow::no_links);
    if (!stat) return kNotInventoried;
    if (is_bundle_link(*stat)) return kLinkedResource;
    if (stat->type == FileType::directory) {
      subfolders.push_back(path);
      continue;
    }
    if (path == kManifestFileName) continue;
    // A name that is not UTF-8 can never be listed; replacing its bad bytes
    // could make it read as a listed name.
    if (!base::utf8::is_valid(path) || !listed_.contains(path)) return kUnlistedResource;
  }
  return std::nullopt;
}

}  // namespace orlix::services
