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

std::unexpected<base::Error> fail(std::string_view sentence) { return base::fail(std::string(sentence)); }

// What one thread keeps between the entries it checks: nothing is shared,
// so the threads never wait on each other.
struct ThreadState {
  // Folders this thread found sound together with every folder above them
  // (views into the relative paths, which outlive it). A folder goes in
  // only once its whole way up is sound, so finding it here the thread may
  // skip the folders above it too.
  std::unordered_set<std::string_view> sound_folders;
  std::vector<std::byte> buffer;  // only threads that hash need it
};

// The listed file, then each folder above it, up to the root.
base::Result<void> check_no_links(Files& files, int root_fd, const std::string& relative,
                                  std::unordered_set<std::string_view>& sound_folders) {
  if (relative.empty()) return fail(kInvalidResourcePath);
  auto stat = files.stat_at(root_fd, relative, Follow::no_links);
  if (!stat) return fail(kResourceMissing);
  if (is_bundle_link(*stat)) return fail(kLinkedResource);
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
  // The failed entry, or `none` from the constructor.
  std::size_t index() const { return index_.load(std::memory_order_acquire); }
  void offer(std::size_t index, base::Error error) {
    std::lock_guard lock(mutex_);
    if (index >= index_.load(std::memory_order_relaxed)) return;
    error_ = std::move(error);
    index_.store(index, std::memory_order_release);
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

// Hands out entry indexes in list order, so that once one has failed every
// later one still to start would lose to it; and tells when every check it
// handed out has ended.
class EntryQueue {
 public:
  EntryQueue(std::size_t count, const FirstFailure& failure) : count_(count), failure_(failure) {}

  // The next entry to check, or nothing when none is left that could
  // change the outcome. Call done() after each entry it gave.
  std::optional<std::size_t> take() {
    // Counted before the index is taken: a thread that finds none left and
    // then no check running knows that none is still to come.
    running_.fetch_add(1);
    const std::size_t i = next_.fetch_add(1);
    if (i < count_ && !failure_.settles(i)) return i;
    done();
    return std::nullopt;
  }
  void done() {
    if (running_.fetch_sub(1) == 1) running_.notify_all();
  }
  // Once take() has given nothing: waits until every handed-out check has ended.
  void wait_until_all_done() {
    for (std::size_t n = running_.load(); n != 0; n = running_.load()) running_.wait(n);
  }

 private:
  const std::size_t count_;
  const FirstFailure& failure_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> running_{0};
};

}  // namespace

std::optional<EntryFailure> check_listed_files(Files& files, int root_fd, std::span<const FileHash> entries,
                                               std::span<const std::string> relative, std::size_t threads,
                                               const std::function<void()>& beside) {
  const std::size_t count = entries.size();
  FirstFailure bad_link(count);
  FirstFailure bad_file(count);
  EntryQueue links(count, bad_link);
  std::atomic<bool> beside_started{false};
  std::atomic<std::size_t> next_file{0};
  // One set of threads for both passes: starting threads is not free.
  run_on_threads(std::min(threads, count), [&] {
    ThreadState state;
    while (auto i = links.take()) {
      auto checked = check_no_links(files, root_fd, relative[*i], state.sound_folders);
      if (!checked) bad_link.offer(*i, std::move(checked.error()));
      links.done();
    }
    // No file is opened and `beside` does not start before every link
    // check has ended.
    links.wait_until_all_done();
    const std::size_t sound = bad_link.index();
    const bool all_sound = sound == count;
    if (all_sound && !beside_started.exchange(true)) beside();
    state.buffer.resize(kHashPieceBytes);
    for (std::size_t i = next_file++; i < sound && !bad_file.settles(i); i = next_file++) {
      auto checked = check_content(files, root_fd, relative[i], entries[i], state.buffer);
      if (!checked) bad_file.offer(i, std::move(checked.error()));
    }
    if (all_sound) beside();
  });
  if (auto failure = bad_file.take()) return failure;
  return bad_link.take();
}

}  // namespace orlix::services
