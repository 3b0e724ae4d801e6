#include "core/services/bundle_listed_files.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/sha256.hpp"
#include "core/files/file_identity.hpp"
#include "core/services/bundle_link.hpp"
#include "core/services/bundle_verification.hpp"
#include "core/services/check_threads.hpp"

namespace orlix::services {
namespace {

using platform::Files;
using platform::Follow;

std::unexpected<base::Error> fail(std::string_view sentence) { return base::fail(std::string(sentence)); }

// Folders found sound together with every folder above them. A folder goes
// in only once its whole way up is sound, so a thread that finds it here may
// skip the folders above it too.
class SoundFolders {
 public:
  bool contains(std::string_view folder) const {
    std::lock_guard lock(mutex_);
    return folders_.contains(folder);
  }
  void add(const std::vector<std::string_view>& folders) {
    std::lock_guard lock(mutex_);
    folders_.insert(folders.begin(), folders.end());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string_view> folders_;  // views into the relative paths, which outlive this
};

// The listed file, then each folder above it, up to the root.
base::Result<void> check_no_links(Files& files, int root_fd, std::string_view relative, SoundFolders& sound) {
  if (relative.empty()) return fail(kInvalidResourcePath);
  auto stat = files.stat_at(root_fd, std::string(relative), Follow::no_links);
  if (!stat) return fail(kResourceMissing);
  if (is_bundle_link(*stat)) return fail(kLinkedResource);
  std::vector<std::string_view> checked;
  // The path has no leading '/' and no empty segment, so every folder name
  // is at least one byte long.
  for (std::size_t slash = relative.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = relative.rfind('/', slash - 1)) {
    const std::string_view folder = relative.substr(0, slash);
    if (sound.contains(folder)) break;
    auto folder_stat = files.stat_at(root_fd, std::string(folder), Follow::no_links);
    if (!folder_stat) return fail(kResourceMissing);
    if (is_bundle_link(*folder_stat)) return fail(kLinkedResource);
    checked.push_back(folder);
  }
  sound.add(checked);
  return {};
}

base::Result<void> check_content(Files& files, int root_fd, const std::string& relative, const FileHash& entry,
                                 std::vector<std::byte>& buffer) {
  auto opened = files::open_shared_read_at(files, root_fd, relative);
  if (!opened) return fail(kResourceMissing);
  auto stat = files.fstat(opened->get());
  if (!stat) return fail(kResourceUnreadable);
  if (stat->size != entry.size) return fail(kSizeMismatch);
  base::Sha256 running;
  for (;;) {
    auto n = files.read(opened->get(), buffer);
    if (!n) return fail(kResourceUnreadable);
    if (*n == 0) break;
    running.update(std::string_view(reinterpret_cast<const char*>(buffer.data()), *n));
  }
  if (base::to_hex(running.finish()) != entry.sha256) return fail(kHashMismatch);
  return {};
}

// The failure of the lowest entry index seen so far.
class FirstFailure {
 public:
  explicit FirstFailure(std::size_t none) : index_(none) {}

  // Entries from here on cannot change the outcome.
  bool settles(std::size_t index) const { return index >= index_.load(std::memory_order_acquire); }
  void offer(std::size_t index, base::Error error) {
    std::lock_guard lock(mutex_);
    if (index >= index_.load(std::memory_order_relaxed)) return;
    error_ = std::move(error);
    index_.store(index, std::memory_order_release);
  }
  std::optional<base::Error> take() {
    std::lock_guard lock(mutex_);
    return std::move(error_);
  }

 private:
  std::atomic<std::size_t> index_;
  std::mutex mutex_;
  std::optional<base::Error> error_;
};

}  // namespace

base::Result<void> check_listed_files(Files& files, int root_fd, std::span<const FileHash> entries,
                                      std::span<const std::string> relative, std::size_t threads) {
  SoundFolders sound;
  FirstFailure first(entries.size());
  // Indexes go out in list order, so once one has failed every later one
  // still to start would lose to it.
  std::atomic<std::size_t> next{0};
  run_on_threads(std::min(threads, entries.size()), [&] {
    std::vector<std::byte> buffer(kHashPieceBytes);
    for (std::size_t i = next++; i < entries.size() && !first.settles(i); i = next++) {
      auto checked = check_no_links(files, root_fd, relative[i], sound);
      if (checked) checked = check_content(files, root_fd, relative[i], entries[i], buffer);
      if (!checked) first.offer(i, std::move(checked.error()));
    }
  });
  if (auto error = first.take()) return std::unexpected(std::move(*error));
  return {};
}

}  // namespace orlix::services
