#include "core/services/bundle_listed_files.hpp"

#include <atomic>
#include <functional>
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

using base::fail;

// What one thread keeps between the entries it checks: nothing is shared,
// so the threads never wait on each other.
struct ThreadState {
  // Folders this thread found sound together with every folder above them
  // (views into the relative paths, which outlive it). A folder goes in
  // only once its whole way up is sound, so finding it here the thread may
  // skip the folders above it too.
  std::unordered_set<std::string_view> sound_folders;
  std::vector<std::byte> buffer;
};

// Each folder above the listed file, up to the root.
base::Result<void> check_folders_above(Files& files, int root_fd, const std::string& relative,
                                       std::unordered_set<std::string_view>& sound_folders) {
  std::vector<std::string_view> checked;
  // The path has no leading '/' and no empty segment, so every folder name
  // is at least one byte long.
  for (std::size_t slash = relative.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = relative.rfind('/', slash - 1)) {
    const std::string_view folder = std::string_view(relative).substr(0, slash);
    if (sound_folders.contains(folder)) break;
    auto folder_stat = files.stat_at(root_fd, std::string(folder), Follow::no_links);
    if (!folder_stat) return fail(kResourceMissing);
    if (is_bundle_link(*folder_stat)) return fail(kLinkedResource);
    checked.push_back(folder);
  }
  sound_folders.insert(checked.begin(), checked.end());
  return {};
}

// The listed file, then each folder above it, looked at by their paths.
base::Result<void> check_no_links(Files& files, int root_fd, const std::string& relative,
                                  std::unordered_set<std::string_view>& sound_folders) {
  auto stat = files.stat_at(root_fd, relative, Follow::no_links);
  if (!stat) return fail(kResourceMissing);
  if (is_bundle_link(*stat)) return fail(kLinkedResource);
  return check_folders_above(files, root_fd, relative, sound_folders);
}

// One listed file's checks, in their order: neither it nor a folder above
// it is a link, it opens, its size, its digest. The open comes first here
// because it refuses a link anywhere on the path by itself and its fstat
// tells a mount point: when it succeeds, looking at the file by its path
// first would have found nothing more. When it fails, the look by path
// tells which of the first two checks it was.
base::Result<void> check_entry(Files& files, int root_fd, const std::string& relative, const FileHash& entry,
                               ThreadState& state) {
  if (relative.empty()) return fail(kInvalidResourcePath);
  auto opened = files::open_shared_read_at(files, root_fd, relative);
  if (!opened) {
    ORLIX_TRY_VOID(check_no_links(files, root_fd, relative, state.sound_folders));
    return fail(kResourceMissing);
  }
  if (is_bundle_link(opened->stat)) return fail(kLinkedResource);
  ORLIX_TRY_VOID(check_folders_above(files, root_fd, relative, state.sound_folders));
  if (opened->stat.size != entry.size) return fail(kSizeMismatch);
  base::Sha256 running;
  for (;;) {
    auto n = files.read(opened->fd.get(), state.buffer);
    if (!n) return fail(kResourceUnreadable);
    if (*n == 0) break;
    running.update(std::string_view(reinterpret_cast<const char*>(state.buffer.data()), *n));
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
  // The failed entry, or `none` from the constructor.
  std::size_t index() const { return index_.load(std::memory_order_acquire); }
  // Whether it was recorded: no earlier entry has failed.
  bool offer(std::size_t index, base::Error error) {
    std::lock_guard lock(mutex_);
    if (index >= index_.load(std::memory_order_relaxed)) return false;
    error_ = std::move(error);
    index_.store(index, std::memory_order_release);
    return true;
  }
  std::optional<EntryFailure> take() {
    std::lock_guard lock(mutex_);
    if (!error_) return std::nullopt;
    return EntryFailure{.index = index_.load(std::memory_order_relaxed), .error = std::move(*error_)};
  }

 private:
  std::atomic<std::size_t> index_;
  std::mutex mutex_;
  std::optional<base::Error> error_;
};

}  // namespace

std::optional<EntryFailure> check_listed_files(Files& files, int root_fd, std::span<const FileHash> entries,
                                               std::span<const std::string> relative, std::size_t threads,
                                               const std::function<void()>& beside,
                                               const std::function<void(std::size_t index)>& recorded) {
  const std::size_t count = entries.size();
  FirstFailure failure(count);
  std::atomic<bool> beside_started{false};
  // Indexes are handed out in list order, so once one has failed every
  // later one still to start would lose to it.
  std::atomic<std::size_t> next{0};
  run_on_threads(std::min(threads, count), [&] {
    // One thread starts on `beside` while the others hash.
    if (!beside_started.exchange(true)) beside();
    ThreadState state;
    state.buffer.resize(kHashPieceBytes);
    for (std::size_t i = next++; i < count && !failure.settles(i); i = next++) {
      auto checked = check_entry(files, root_fd, relative[i], entries[i], state);
      if (!checked && failure.offer(i, std::move(checked.error())) && recorded) recorded(i);
    }
    beside();
  });
  return failure.take();
}

}  // namespace orlix::services
