#include "core/services/bundle_tree_walk.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/services/bundle_link.hpp"
#include "core/services/bundle_verification.hpp"
#include "core/services/check_threads.hpp"
#include "core/services/runtime_target.hpp"

namespace orlix::services {
namespace {

using platform::Files;
using platform::FileType;
using platform::Follow;

struct Folder {
  std::string relative;  // "" for the root
  // What a walk of one folder at a time would meet in it: its subfolders in
  // the order it pushes them, up to the failure that would end it.
  std::vector<Folder*> subfolders;
  std::optional<std::string_view> failure;
};

class TreeWalk {
 public:
  TreeWalk(Files& files, const std::string& root, int root_fd, const std::unordered_set<std::string_view>& listed)
      : files_(files), root_(root), root_fd_(root_fd), listed_(listed) {
    queue_.push_back(&folders_.emplace_back());
  }

  // Lists folders until none is left to list or being listed.
  void run() {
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

  // The first failure of the walk of one folder at a time, from what the
  // listings found.
  std::optional<std::string_view> first_failure() const {
    std::vector<const Folder*> stack{&folders_.front()};
    while (!stack.empty()) {
      const Folder* folder = stack.back();
      stack.pop_back();
      if (folder->failure) return folder->failure;
      stack.insert(stack.end(), folder->subfolders.begin(), folder->subfolders.end());
    }
    return std::nullopt;
  }

 private:
  // One folder's entries in the file system's order; a failure ends it.
  std::optional<std::string_view> list(const std::string& relative, std::vector<std::string>& subfolders) {
    auto entries = relative.empty() ? files_.read_dir(root_) : files_.read_dir_at(root_fd_, relative);
    if (!entries) return kNotInventoried;
    for (const platform::DirEntry& entry : *entries) {
      std::string path = relative.empty() ? entry.name : relative + "/" + entry.name;
      auto stat = files_.stat_at(root_fd_, path, Follow::no_links);
      if (!stat) return kNotInventoried;
      if (is_bundle_link(*stat)) return kLinkedResource;
      if (stat->type == FileType::directory) {
        subfolders.push_back(std::move(path));
        continue;
      }
      if (path == kManifestFileName) continue;
      // A name that is not UTF-8 can never be listed; replacing its bad bytes
      // could make it read as a listed name.
      if (!base::utf8::is_valid(path) || !listed_.contains(path)) return kUnlistedResource;
    }
    return std::nullopt;
  }

  Files& files_;
  const std::string& root_;
  const int root_fd_;
  const std::unordered_set<std::string_view>& listed_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Folder> folders_;  // a deque: pointers to its elements stay valid as it grows
  std::vector<Folder*> queue_;
  std::size_t busy_ = 0;
};

}  // namespace

base::Result<void> walk_bundle_tree(Files& files, const std::string& root, int root_fd,
                                    const std::unordered_set<std::string_view>& listed, std::size_t threads) {
  TreeWalk walk(files, root, root_fd, listed);
  run_on_threads(threads, [&] { walk.run(); });
  if (auto failure = walk.first_failure()) return base::fail(std::string(*failure));
  return {};
}

}  // namespace orlix::services
