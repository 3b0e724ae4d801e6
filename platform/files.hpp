#pragma once
// Files: the file system as the rest of the program sees it. One abstract
// class so that tests can put FaultInjectingFiles (fault_injecting_files.hpp)
// in front of the real one; system_files() is the real one.
//
// Guarantees:
//   - Every descriptor it returns is close-on-exec, so no child inherits it.
//   - Calls interrupted by a signal are retried; nothing else is.
//   - Failures are OsError values "<what>: <system text> (os error N)" with
//     the errno in `code`; nothing throws and nothing is logged.
//   - The *_at calls resolve a relative path against the folder descriptor
//     `dir`, or against the working folder when dir is kCurrentFolder.
//   - open_no_links reaches a file with no symbolic link on any component
//     of its path (see there): the one call to reach a file or folder whose
//     path another program may be rearranging.
//   - A path holding a NUL byte is refused with EINVAL: the system would
//     read it cut short at the NUL, which names another file.
//   - read_dir_batch reads a folder a batch at a time, so a caller that
//     stops early never reads the rest of a large folder.
// Thread: any; the class keeps no state.
//
// Usage:
//   Files& files = system_files();
//   ORLIX_TRY(UniqueFd fd, files.open(path, {.access = Access::read_write,
//                                            .create = Create::exclusive}));
//   ORLIX_TRY_VOID(files.pwrite_all(fd.get(), bytes, 0));
//   ORLIX_TRY_VOID(files.fsync(fd.get()));
//   ORLIX_TRY_VOID(files.rename(path, target, Replace::allow));

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::platform {

// For the *_at calls: resolve relative paths against the working folder.
inline constexpr int kCurrentFolder = -100;

enum class Access { read, write, read_write };
enum class Create { never, if_missing, exclusive };

struct OpenOptions {
  Access access = Access::read;
  Create create = Create::never;
  bool truncate = false;
  bool append = false;
  bool directory = false;  // fail unless the path names a folder
  bool no_follow = false;  // fail when the last component is a symbolic link
  bool path_only = false;  // a descriptor for *_at calls and fstat, no reads
  // Open without waiting: a FIFO with no writer or a device that is not
  // ready opens at once. Reads and writes on the descriptor do not wait
  // either (EAGAIN) where the file is not a regular one.
  bool non_blocking = false;
  unsigned mode = 0600;    // permissions of a created file (umask applies)
};

enum class FileType { regular, directory, symlink, other, unknown };

using FileTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

struct FileStat {
  FileType type = FileType::unknown;
  unsigned mode = 0;  // permission bits, 07777
  std::uint64_t size = 0;
  std::uint64_t device = 0;  // with inode: which file on which volume
  std::uint64_t inode = 0;
  std::uint64_t links = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  bool mount_root = false;  // the root of a mounted file system
  std::optional<FileTime> modified;
  std::optional<FileTime> changed;
  std::optional<FileTime> created;  // absent where the file system keeps none
};

struct FileSystemStat {
  std::uint64_t type = 0;  // the file system's magic number
  std::uint64_t block_size = 0;
  std::uint64_t blocks = 0;
  std::uint64_t blocks_free = 0;
  std::uint64_t blocks_available = 0;
  bool read_only = false;
};

struct DirEntry {
  std::string name;
  FileType type = FileType::unknown;  // unknown where the file system does not say
  friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

enum class Replace { allow, refuse };       // rename over an existing target?
enum class Follow { links, no_links };      // stat the link or its target?
enum class Unlink { file, folder };         // unlink or rmdir?

class Files {
 public:
  virtual ~Files() = default;

  virtual OsResult<UniqueFd> open_at(int dir, const std::string& path, const OpenOptions& options) = 0;

  // Opens path as open_at does, except that no component of it may be a
  // symbolic link: not a folder on the way, not the last name, not a magic
  // link of /proc, whatever options.no_follow says.
  //   - An absolute path is walked from "/" (dir is not used); a relative
  //     one from the folder descriptor dir, or the working folder when dir
  //     is kCurrentFolder.
  //   - Empty and "." components are skipped; a ".." component is refused
  //     before anything is looked up, so a relative path never leaves dir.
  //   - Every component is looked up once, in order, each relative to the
  //     folder the previous one opened. A folder on the way swapped for a
  //     link, at any moment, makes the call fail with ELOOP or reach the
  //     file the path names without that link; never a file through a link.
  //   - With Create::if_missing or exclusive only the last name is created;
  //     a link already there is never followed to create its target.
  // Errors: ELOOP a component is a symbolic link; ENOTDIR a component on the
  // way is not a folder; EINVAL the path holds ".."; ENOENT it is empty or
  // a component is missing; otherwise what open_at gives for the same
  // options (EACCES, EEXIST for Create::exclusive, EISDIR, ...).
  // Realised with openat2(RESOLVE_NO_SYMLINKS) where the kernel has it
  // (Linux 5.6 and later), else by a walk that opens each component with
  // O_PATH|O_NOFOLLOW relative to the folder before and looks at what it
  // opened (a link: ELOOP) before going on.
  //
  //   auto folder = files.open_no_links(kCurrentFolder, "/home/me/work", {.directory = true, .path_only = true});
  //   auto sheet = files.open_no_links(folder->get(), "notes.orlix", {});
  virtual OsResult<UniqueFd> open_no_links(int dir, const std::string& path, const OpenOptions& options) = 0;

  virtual OsResult<FileStat> stat_at(int dir, const std::string& path, Follow follow) = 0;
  virtual OsResult<FileStat> fstat(int fd) = 0;
  // The absolute path with every link, "." and ".." resolved; the file must exist.
  virtual OsResult<std::string> realpath(const std::string& path) = 0;
  virtual OsResult<FileSystemStat> statfs(const std::string& path) = 0;
  // The file system that holds the open file.
  virtual OsResult<FileSystemStat> fstatfs(int fd) = 0;

  // One read or write; the count may be short. 0 from a read is the end.
  virtual OsResult<std::size_t> read(int fd, std::span<std::byte> buffer) = 0;
  virtual OsResult<std::size_t> write(int fd, std::span<const std::byte> data) = 0;
  virtual OsResult<std::size_t> pread(int fd, std::span<std::byte> buffer, std::uint64_t offset) = 0;
  virtual OsResult<std::size_t> pwrite(int fd, std::span<const std::byte> data, std::uint64_t offset) = 0;
  virtual OsResult<void> fsync(int fd) = 0;
  virtual OsResult<void> set_mode(int fd, unsigned mode) = 0;
  // A second, close-on-exec descriptor for the same open file (shared offset).
  virtual OsResult<UniqueFd> duplicate(int fd) = 0;
  // Closes and reports the error that UniqueFd's destructor would drop.
  virtual OsResult<void> close(UniqueFd fd) = 0;

  virtual OsResult<void> rename_at(int old_dir, const std::string& old_path, int new_dir,
                                   const std::string& new_path, Replace replace) = 0;
  // Swaps the two names in one step: each then names the file the other
  // named. Both must exist; either may be a file, folder or link (none is
  // followed). EINVAL, ENOSYS or EOPNOTSUPP where the file system or the
  // kernel cannot swap; neither name has changed then.
  virtual OsResult<void> exchange_at(int old_dir, const std::string& old_path, int new_dir,
                                     const std::string& new_path) = 0;
  // A hard link; a symbolic link at old_path is linked itself, not followed.
  virtual OsResult<void> link_at(int old_dir, const std::string& old_path, int new_dir,
                                 const std::string& new_path) = 0;
  virtual OsResult<void> unlink_at(int dir, const std::string& path, Unlink kind) = 0;
  virtual OsResult<void> mkdir_at(int dir, const std::string& path, unsigned mode) = 0;
  // The folder's entries without "." and "..", in the file system's order,
  // at most max_entries of them.
  virtual OsResult<std::vector<DirEntry>> read_dir_at(
      int dir, const std::string& path,
      std::size_t max_entries = std::numeric_limits<std::size_t>::max()) = 0;
  // The next entries of a folder opened for reading (OpenOptions::directory),
  // from where the previous call on the descriptor stopped, without "." and
  // "..", in the file system's order; `batch` is replaced. An empty batch is
  // the end of the folder. One or a few system calls each, nothing read ahead.
  //
  //   ORLIX_TRY(UniqueFd folder, files.open(path, {.directory = true}));
  //   std::vector<DirEntry> batch;
  //   do { ORLIX_TRY_VOID(files.read_dir_batch(folder.get(), batch)); use(batch); } while (!batch.empty());
  virtual OsResult<void> read_dir_batch(int dir_fd, std::vector<DirEntry>& batch) = 0;

  // Path forms of the *_at calls.
  OsResult<UniqueFd> open(const std::string& path, const OpenOptions& options) {
    return open_at(kCurrentFolder, path, options);
  }
  OsResult<FileStat> stat(const std::string& path) { return stat_at(kCurrentFolder, path, Follow::links); }
  OsResult<FileStat> lstat(const std::string& path) { return stat_at(kCurrentFolder, path, Follow::no_links); }
  OsResult<void> rename(const std::string& from, const std::string& to, Replace replace) {
    return rename_at(kCurrentFolder, from, kCurrentFolder, to, replace);
  }
  OsResult<void> link(const std::string& from, const std::string& to) {
    return link_at(kCurrentFolder, from, kCurrentFolder, to);
  }
  OsResult<void> unlink(const std::string& path) { return unlink_at(kCurrentFolder, path, Unlink::file); }
  OsResult<void> rmdir(const std::string& path) { return unlink_at(kCurrentFolder, path, Unlink::folder); }
  OsResult<void> mkdir(const std::string& path, unsigned mode) { return mkdir_at(kCurrentFolder, path, mode); }
  OsResult<std::vector<DirEntry>> read_dir(const std::string& path) { return read_dir_at(kCurrentFolder, path); }

  // Repeat short writes until every byte is written.
  OsResult<void> write_all(int fd, std::span<const std::byte> data);
  OsResult<void> pwrite_all(int fd, std::span<const std::byte> data, std::uint64_t offset);
};

// The real file system of this platform. Lives for the whole program.
Files& system_files();

// The real file system with open_no_links always done by the component
// walk, as on a kernel without openat2; for tests of that realisation.
Files& system_files_walking_components();

}  // namespace orlix::platform
