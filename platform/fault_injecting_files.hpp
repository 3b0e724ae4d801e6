#pragma once
// FaultInjectingFiles: a Files for tests that passes every call to a real
// Files, except where a test asked for a failure or a hook. CI runs as root,
// so permissions cannot make a call fail; this can.
//
//   - fail(op, match, errno): matching calls return that errno without
//     reaching the real Files (a failed mkdir creates nothing). `skip` lets
//     the first matching calls through; `times` limits how many fail.
//   - before(op, match, hook): the hook runs before each matching call (and
//     before any fault), e.g. to change the file on disk between two checks.
//     It may call this object again.
//   - Every call is counted and logged with its path.
//   - set_stat_facilities: every stat and fstat answers as a file system
//     without birth times or fine times would. The real file system under
//     the double still acts as it does (a rename still moves the renamed
//     file's status-change time), which is what such a file system does too.
// open_no_links is the op `open` like open_at: a fault or hook on opening a
// path applies to both; the call itself goes to the real open_no_links.
// Paths: a call is described by the path it was given; a relative path under
// a folder descriptor opened through this object is joined to that folder's
// path. Calls on a descriptor (read, fsync, fstat, ...) are described by the
// path the descriptor was opened or duplicated from here. A rename, exchange
// or link matches when either of its two paths does.
// Thread: any; rules and counts are behind one lock, hooks run outside it.
//
// Usage:
//   FaultInjectingFiles files(system_files());
//   files.fail(FileOp::fsync, path_ends_with(".tmp"), EIO);
//   files.before(FileOp::rename, path_is(target), [&](const std::string&) { rewrite(target); });
//   run_save(files);
//   EXPECT_EQ(files.calls(FileOp::fsync), 1);
//   files.set_stat_facilities({.birth_times = false, .fine_times = false});

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.hpp"

namespace orlix::platform {

enum class FileOp {
  open,
  stat,
  fstat,
  realpath,
  statfs,
  read,
  write,
  pread,
  pwrite,
  fsync,
  set_mode,
  duplicate,
  close,
  rename,
  link,
  unlink,
  mkdir,
  read_dir,
  read_dir_batch,
  exchange,
};

std::string_view to_string(FileOp op);

using PathMatch = std::function<bool(std::string_view path)>;

PathMatch any_path();
PathMatch path_is(std::string path);
PathMatch path_ends_with(std::string suffix);
PathMatch path_contains(std::string part);

struct Fault {
  FileOp op;
  PathMatch match;
  int error_number;
  int skip = 0;    // matching calls let through before the first failure
  int times = -1;  // failures before the fault is spent; -1 never spends it
};

struct FileCall {
  FileOp op;
  std::string path;
  std::string second_path;  // the target of a rename or link
};

// What the stats of the file system under test carry.
struct StatFacilities {
  // false: no `created`, as where statx gives no birth time (ext4 made with
  // 128-byte inodes, NFS version 3, many FUSE file systems).
  bool birth_times = true;
  // false: every time cut to the whole second, as on such an ext4.
  bool fine_times = true;
};

class FaultInjectingFiles final : public Files {
 public:
  // real must outlive this object.
  explicit FaultInjectingFiles(Files& real) : real_(real) {}

  void fail(FileOp op, PathMatch match, int error_number) {
    add_fault(Fault{.op = op, .match = std::move(match), .error_number = error_number});
  }
  void fail(FileOp op, std::string exact_path, int error_number) {
    fail(op, path_is(std::move(exact_path)), error_number);
  }
  void add_fault(Fault fault);
  void before(FileOp op, PathMatch match, std::function<void(const std::string& path)> hook);
  // Drops every fault and hook; counts and stat facilities stay.
  void clear_rules();
  // Applies to every stat and fstat from now on.
  void set_stat_facilities(StatFacilities facilities);

  int calls(FileOp op) const;
  int calls(FileOp op, const PathMatch& match) const;
  std::vector<FileCall> log() const;
  // The path a descriptor was opened from here, or "" when unknown.
  std::string path_of(int fd) const;

  OsResult<UniqueFd> open_at(int dir, const std::string& path, const OpenOptions& options) override;
  OsResult<UniqueFd> open_no_links(int dir, const std::string& path, const OpenOptions& options) override;
  OsResult<FileStat> stat_at(int dir, const std::string& path, Follow follow) override;
  OsResult<FileStat> fstat(int fd) override;
  OsResult<std::string> realpath(const std::string& path) override;
  OsResult<FileSystemStat> statfs(const std::string& path) override;
  OsResult<FileSystemStat> fstatfs(int fd) override;
  OsResult<std::size_t> read(int fd, std::span<std::byte> buffer) override;
  OsResult<std::size_t> write(int fd, std::span<const std::byte> data) override;
  OsResult<std::size_t> pread(int fd, std::span<std::byte> buffer, std::uint64_t offset) override;
  OsResult<std::size_t> pwrite(int fd, std::span<const std::byte> data, std::uint64_t offset) override;
  OsResult<void> fsync(int fd) override;
  OsResult<void> set_mode(int fd, unsigned mode) override;
  OsResult<UniqueFd> duplicate(int fd) override;
  OsResult<void> close(UniqueFd fd) override;
  OsResult<void> rename_at(int old_dir, const std::string& old_path, int new_dir,
                           const std::string& new_path, Replace replace) override;
  OsResult<void> exchange_at(int old_dir, const std::string& old_path, int new_dir,
                             const std::string& new_path) override;
  OsResult<void> link_at(int old_dir, const std::string& old_path, int new_dir,
                         const std::string& new_path) override;
  OsResult<void> unlink_at(int dir, const std::string& path, Unlink kind) override;
  OsResult<void> mkdir_at(int dir, const std::string& path, unsigned mode) override;
  OsResult<std::vector<DirEntry>> read_dir_at(
      int dir, const std::string& path,
      std::size_t max_entries = std::numeric_limits<std::size_t>::max()) override;
  OsResult<void> read_dir_batch(int dir_fd, std::vector<DirEntry>& batch) override;

 private:
  struct Hook {
    FileOp op;
    PathMatch match;
    std::function<void(const std::string&)> run;
  };
  struct FaultState {
    Fault fault;
    int seen = 0;
    int failed = 0;
  };

  std::string path_at(int dir, const std::string& path) const;
  std::string fd_path(int fd) const;
  void remember(int fd, std::string path);
  template <class Open>
  OsResult<UniqueFd> open_described(int dir, const std::string& path, Open open);
  // Logs the call, runs its hooks, and returns the injected failure if any.
  std::optional<OsError> enter(FileOp op, const std::string& path, const std::string& second = {});
  // A real stat in the form the stat facilities give it.
  OsResult<FileStat> as_facilities_report(OsResult<FileStat> stat) const;

  Files& real_;
  mutable std::mutex mutex_;
  std::vector<FaultState> faults_;
  std::vector<Hook> hooks_;
  std::vector<FileCall> log_;
  std::unordered_map<int, std::string> fd_paths_;
  StatFacilities facilities_;
};

}  // namespace orlix::platform
