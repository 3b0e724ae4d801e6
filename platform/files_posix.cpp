#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/files.hpp"

namespace orlix::platform {
namespace {

static_assert(kCurrentFolder == AT_FDCWD);

// Runs a system call again while a signal interrupts it.
template <class Call>
auto retry_eintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

std::string describe(std::string_view verb, std::string_view path) {
  std::string out = "cannot ";
  out += verb;
  out += ' ';
  for (char c : path) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

// The system reads a path only up to its first NUL: one holding a NUL
// would name another file than the one asked for.
bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string describe_fd(std::string_view verb, int fd) {
  return "cannot " + std::string(verb) + " descriptor " + std::to_string(fd);
}

int open_flags(const OpenOptions& o) {
  // O_NOCTTY: a terminal device swapped in under a path we open must never
  // become the program's controlling terminal.
  int flags = O_CLOEXEC | O_NOCTTY;
  if (o.path_only) {
    flags |= O_PATH;
  } else {
    switch (o.access) {
      case Access::read: flags |= O_RDONLY; break;
      case Access::write: flags |= O_WRONLY; break;
      case Access::read_write: flags |= O_RDWR; break;
    }
    switch (o.create) {
      case Create::never: break;
      case Create::if_missing: flags |= O_CREAT; break;
      case Create::exclusive: flags |= O_CREAT | O_EXCL; break;
    }
    if (o.truncate) flags |= O_TRUNC;
    if (o.append) flags |= O_APPEND;
  }
  if (o.directory) flags |= O_DIRECTORY;
  if (o.no_follow) flags |= O_NOFOLLOW;
  if (o.non_blocking) flags |= O_NONBLOCK;
  return flags;
}

FileType type_of_mode(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return FileType::regular;
    case S_IFDIR: return FileType::directory;
    case S_IFLNK: return FileType::symlink;
    default: return FileType::other;
  }
}

FileType type_of_dirent(unsigned char d_type) {
  switch (d_type) {
    case DT_REG: return FileType::regular;
    case DT_DIR: return FileType::directory;
    case DT_LNK: return FileType::symlink;
    case DT_UNKNOWN: return FileType::unknown;
    default: return FileType::other;
  }
}

FileTime to_file_time(const struct statx_timestamp& t) {
  return FileTime(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}

FileStat to_file_stat(const struct statx& s) {
  FileStat out;
  out.type = type_of_mode(s.stx_mode);
  out.mode = s.stx_mode & 07777;
  out.size = s.stx_size;
  out.device = (static_cast<std::uint64_t>(s.stx_dev_major) << 32) | s.stx_dev_minor;
  out.inode = s.stx_ino;
  out.links = s.stx_nlink;
  out.owner = s.stx_uid;
  out.group = s.stx_gid;
#ifdef STATX_ATTR_MOUNT_ROOT
  out.mount_root = (s.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                   (s.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
  if (s.stx_mask & STATX_MTIME) out.modified = to_file_time(s.stx_mtime);
  if (s.stx_mask & STATX_CTIME) out.changed = to_file_time(s.stx_ctime);
  if (s.stx_mask & STATX_BTIME) out.created = to_file_time(s.stx_btime);
  return out;
}

FileSystemStat to_file_system_stat(const struct statfs& s) {
  return FileSystemStat{
      .type = static_cast<std::uint64_t>(s.f_type),
      .block_size = static_cast<std::uint64_t>(s.f_bsize),
      .blocks = s.f_blocks,
      .blocks_free = s.f_bfree,
      .blocks_available = s.f_bavail,
      .read_only = (s.f_flags & ST_RDONLY) != 0,
  };
}

// The names of a path for the no-link open: empty and "." parts dropped;
// nothing at all when a ".." appears, which would have to climb.
std::optional<std::vector<std::string_view>> plain_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out.push_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// The type of what a descriptor holds; 0 when fstat fails (errno set).
unsigned type_of_fd(int fd) {
  struct statx s {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_TYPE, &s) != 0) return 0;
  return s.stx_mode & S_IFMT;
}

// Opens name under dir as an O_PATH descriptor of the name itself, link or
// not, and tells a link (ELOOP) and, when a folder is wanted, anything but a
// folder (ENOTDIR) apart by what was opened: asking the name again could
// meet something swapped in since. -1 with errno set on failure.
int open_component(int dir, const char* name, bool folder) {
  const int fd = retry_eintr([&] { return ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) return -1;
  const unsigned type = type_of_fd(fd);
  int error = 0;
  if (type == 0) {
    error = errno;
  } else if (type == S_IFLNK) {
    error = ELOOP;
  } else if (folder && type != S_IFDIR) {
    error = ENOTDIR;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Set once a call finds that the kernel (or a seccomp filter in front of
// it) lacks openat2; every later call walks at once.
std::atomic<bool> openat2_missing{false};

// One openat2 call; ENOSYS when the kernel does not have it.
int openat2_no_symlinks(int dir, const std::string& path, int flags, unsigned mode) {
  struct open_how how {};
  // O_NOFOLLOW would make an O_PATH open hand out the link itself; without
  // it RESOLVE_NO_SYMLINKS refuses a link at the end as on the way.
  flags &= ~O_NOFOLLOW;
  // openat2 refuses, where openat ignores, any other flag beside O_PATH.
  if ((flags & O_PATH) != 0) flags &= O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(
      retry_eintr([&] { return ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how); }));
}

// The walk for kernels without openat2: each folder on the way is opened
// relative to the descriptor of the one before, never following a link.
// Returns the descriptor or -1 with errno set.
int open_by_walk(int dir, const std::string& path, const std::vector<std::string_view>& parts, int flags,
                 unsigned mode) {
  UniqueFd held;
  int base = dir;
  if (path.starts_with('/')) {
    held = UniqueFd(retry_eintr([] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (!held) return -1;
    base = held.get();
  }
  // A path of no names names the folder it starts from.
  if (parts.empty()) return retry_eintr([&] { return ::openat(base, ".", flags & ~O_CREAT & ~O_EXCL, mode); });

  std::string name;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    name.assign(parts[i]);
    const int next = open_component(base, name.c_str(), true);
    if (next < 0) return -1;
    held = UniqueFd(next);
    base = next;
  }
  name.assign(parts.back());
  const bool folder = (flags & O_DIRECTORY) != 0;
  if ((flags & O_PATH) == 0 && !folder) {
    // O_NOFOLLOW fails on a link at the end, whatever it was a moment ago.
    return retry_eintr([&] { return ::openat(base, name.c_str(), flags | O_NOFOLLOW, mode); });
  }
  // O_DIRECTORY|O_NOFOLLOW answers ENOTDIR for a link and O_PATH|O_NOFOLLOW
  // opens the link: take the name as it is and look at what it is.
  UniqueFd last(open_component(base, name.c_str(), folder));
  if (!last) return -1;
  if ((flags & O_PATH) != 0) return last.release();
  return retry_eintr([&] { return ::openat(last.get(), ".", flags, mode); });
}

struct CloseDir {
  void operator()(DIR* d) const { ::closedir(d); }
};

constexpr unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;

class PosixFiles final : public Files {
 public:
  explicit PosixFiles(bool always_walk) : always_walk_(always_walk) {}

  OsResult<UniqueFd> open_at(int dir, const std::string& path, const OpenOptions& options) override {
    if (holds_nul(path)) return fail_os(EINVAL, describe("open", path));
    const int flags = open_flags(options);
    const int fd = retry_eintr([&] { return ::openat(dir, path.c_str(), flags, options.mode); });
    if (fd < 0) return fail_os(errno, describe("open", path));
    return UniqueFd(fd);
  }

  OsResult<UniqueFd> open_no_links(int dir, const std::string& path, const OpenOptions& options) override {
    if (holds_nul(path)) return fail_os(EINVAL, describe("open", path));
    if (path.empty()) return fail_os(ENOENT, describe("open", path));
    const auto parts = plain_components(path);
    if (!parts) return fail_os(EINVAL, describe("open", path) + " (a \"..\" component)");
    const int flags = open_flags(options);
    if (!always_walk_ && !openat2_missing.load(std::memory_order_relaxed)) {
      const int fd = openat2_no_symlinks(dir, path, flags, options.mode);
      if (fd >= 0) return UniqueFd(fd);
      if (errno != ENOSYS) return fail_os(errno, describe("open", path));
      openat2_missing.store(true, std::memory_order_relaxed);
    }
    const int fd = open_by_walk(dir, path, *parts, flags, options.mode);
    if (fd < 0) return fail_os(errno, describe("open", path));
    return UniqueFd(fd);
  }

  OsResult<FileStat> stat_at(int dir, const std::string& path, Follow follow) override {
    if (holds_nul(path)) return fail_os(EINVAL, describe("inspect", path));
    struct statx s {};
    const int flags = AT_STATX_SYNC_AS_STAT | (follow == Follow::no_links ? AT_SYMLINK_NOFOLLOW : 0);
    if (::statx(dir, path.c_str(), flags, kStatxMask, &s) != 0) {
      return fail_os(errno, describe("inspect", path));
    }
    return to_file_stat(s);
  }

  OsResult<FileStat> fstat(int fd) override {
    struct statx s {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kStatxMask, &s) != 0) {
      return fail_os(errno, describe_fd("inspect", fd));
    }
    return to_file_stat(s);
  }

  OsResult<std::string> realpath(const std::string& path) override {
    if (holds_nul(path)) return fail_os(EINVAL, describe("resolve", path));
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) return fail_os(errno, describe("resolve", path));
    return std::string(resolved.get());
  }

  OsResult<FileSystemStat> statfs(const std::string& path) override {
    if (holds_nul(path)) return fail_os(EINVAL, describe("inspect the file system of", path));
    struct statfs s {};
    if (retry_eintr([&] { return ::statfs(path.c_str(), &s); }) != 0) {
      return fail_os(errno, describe("inspect the file system of", path));
    }
    return to_file_system_stat(s);
  }

  OsResult<FileSystemStat> fstatfs(int fd) override {
    struct statfs s {};
    if (retry_eintr([&] { return ::fstatfs(fd, &s); }) != 0) {
      return fail_os(errno, describe_fd("inspect the file system of", fd));
    }
    return to_file_system_stat(s);
  }

  OsResult<std::size_t> read(int fd, std::span<std::byte> buffer) override {
    const ssize_t n = retry_eintr([&] { return ::read(fd, buffer.data(), buffer.size()); });
    if (n < 0) return fail_os(errno, describe_fd("read from", fd));
    return static_cast<std::size_t>(n);
  }

  OsResult<std::size_t> write(int fd, std::span<const std::byte> data) override {
    const ssize_t n = retry_eintr([&] { return ::write(fd, data.data(), data.size()); });
    if (n < 0) return fail_os(errno, describe_fd("write to", fd));
    return static_cast<std::size_t>(n);
  }

  OsResult<std::size_t> pread(int fd, std::span<std::byte> buffer, std::uint64_t offset) override {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return fail_os(EINVAL, describe_fd("read from", fd));
    }
    const ssize_t n = retry_eintr(
        [&] { return ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset)); });
    if (n < 0) return fail_os(errno, describe_fd("read from", fd));
    return static_cast<std::size_t>(n);
  }

  OsResult<std::size_t> pwrite(int fd, std::span<const std::byte> data, std::uint64_t offset) override {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return fail_os(EINVAL, describe_fd("write to", fd));
    }
    const ssize_t n = retry_eintr(
        [&] { return ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)); });
    if (n < 0) return fail_os(errno, describe_fd("write to", fd));
    return static_cast<std::size_t>(n);
  }

  OsResult<void> fsync(int fd) override {
    if (retry_eintr([&] { return ::fsync(fd); }) != 0) return fail_os(errno, describe_fd("flush", fd));
    return {};
  }

  OsResult<void> set_mode(int fd, unsigned mode) override {
    if (retry_eintr([&] { return ::fchmod(fd, mode); }) != 0) {
      return fail_os(errno, describe_fd("change the mode of", fd));
    }
    return {};
  }

  OsResult<UniqueFd> duplicate(int fd) override {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return fail_os(errno, describe_fd("duplicate", fd));
    return UniqueFd(copy);
  }

  OsResult<void> close(UniqueFd fd) override {
    const int raw = fd.release();
    if (raw < 0) return {};
    // On Linux the descriptor is released even when close reports EINTR;
    // closing again could hit a descriptor another thread opened since.
    if (::close(raw) != 0 && errno != EINTR) return fail_os(errno, describe_fd("close", raw));
    return {};
  }

  OsResult<void> rename_at(int old_dir, const std::string& old_path, int new_dir,
                           const std::string& new_path, Replace replace) override {
    if (holds_nul(old_path) || holds_nul(new_path)) return fail_os(EINVAL, describe("rename", old_path));
    const unsigned flags = replace == Replace::refuse ? RENAME_NOREPLACE : 0;
    if (::renameat2(old_dir, old_path.c_str(), new_dir, new_path.c_str(), flags) != 0) {
      return fail_os(errno, describe("rename", old_path) + " to " + new_path);
    }
    return {};
  }

  OsResult<void> exchange_at(int old_dir, const std::string& old_path, int new_dir,
                             const std::string& new_path) override {
    if (holds_nul(old_path) || holds_nul(new_path)) return fail_os(EINVAL, describe("swap", old_path));
    if (::renameat2(old_dir, old_path.c_str(), new_dir, new_path.c_str(), RENAME_EXCHANGE) != 0) {
      return fail_os(errno, describe("swap", old_path) + " with " + new_path);
    }
    return {};
  }

  OsResult<void> link_at(int old_dir, const std::string& old_path, int new_dir,
                         const std::string& new_path) override {
    if (holds_nul(old_path) || holds_nul(new_path)) return fail_os(EINVAL, describe("link", old_path));
    if (::linkat(old_dir, old_path.c_str(), new_dir, new_path.c_str(), 0) != 0) {
      return fail_os(errno, describe("link", old_path) + " as " + new_path);
    }
    return {};
  }

  OsResult<void> unlink_at(int dir, const std::string& path, Unlink kind) override {
    if (holds_nul(path)) return fail_os(EINVAL, describe("remove", path));
    const int flags = kind == Unlink::folder ? AT_REMOVEDIR : 0;
    if (::unlinkat(dir, path.c_str(), flags) != 0) return fail_os(errno, describe("remove", path));
    return {};
  }

  OsResult<void> mkdir_at(int dir, const std::string& path, unsigned mode) override {
    if (holds_nul(path)) return fail_os(EINVAL, describe("create the folder", path));
    if (::mkdirat(dir, path.c_str(), mode) != 0) return fail_os(errno, describe("create the folder", path));
    return {};
  }

  OsResult<std::vector<DirEntry>> read_dir_at(int dir, const std::string& path,
                                              std::size_t max_entries) override {
    if (holds_nul(path)) return fail_os(EINVAL, describe("list", path));
    const int fd = retry_eintr(
        [&] { return ::openat(dir, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return fail_os(errno, describe("list", path));
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
      const int saved = errno;
      ::close(fd);
      return fail_os(saved, describe("list", path));
    }
    std::unique_ptr<DIR, CloseDir> owner(stream);
    std::vector<DirEntry> entries;
    while (entries.size() < max_entries) {
      errno = 0;
      const dirent* entry = ::readdir(stream);
      if (entry == nullptr) {
        if (errno != 0) return fail_os(errno, describe("list", path));
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back(DirEntry{std::string(name), type_of_dirent(entry->d_type)});
    }
    return entries;
  }

  OsResult<void> read_dir_batch(int dir_fd, std::vector<DirEntry>& batch) override {
    batch.clear();
    // Room for a few hundred entries: one call reads what a caller that
    // stops early at most wastes.
    alignas(struct dirent64) char buffer[32'768];
    for (;;) {
      const ssize_t n = retry_eintr([&] { return ::getdents64(dir_fd, buffer, sizeof buffer); });
      if (n < 0) return fail_os(errno, describe_fd("list", dir_fd));
      if (n == 0) return {};
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += entry->d_reclen;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        batch.push_back(DirEntry{std::string(name), type_of_dirent(entry->d_type)});
      }
      // A batch of nothing but "." and ".." is not the end yet.
      if (!batch.empty()) return {};
    }
  }

 private:
  bool always_walk_;
};

}  // namespace

Files& system_files() {
  static PosixFiles files(false);
  return files;
}

Files& system_files_walking_components() {
  static PosixFiles files(true);
  return files;
}

}  // namespace orlix::platform
