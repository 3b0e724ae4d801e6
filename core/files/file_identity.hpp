#pragma once
// The three ways to tell that a file is still the one that was opened:
//   - FileIdentity: which file on which volume (st_dev + st_ino), with a
//     descriptor of its own kept open as long as the identity lives, so the
//     inode cannot be recycled under it;
//   - Signature: size, modification time and creation time (statx birth
//     time, the status-change time where the file system keeps none), in
//     100-ns intervals since 1601-01-01 UTC;
//   - the revision: 64 lower-case hex digits of the content's SHA-256, or
//     "metadata-" and the SHA-256 of the Signature's text form for files
//     above kMaxHashedBytes.
// verify_file_unchanged compares an open file and its path with what was
// recorded; every difference is `conflict`, a link on the path
// `unsafe_path`. open_shared_read never blocks: it opens with no link on
// any component (Files::open_no_links) and without waiting (a FIFO or
// device opens at once), and hands out the descriptor only once fstat shows
// a regular file; nothing is read before that. Every path is looked up
// without following a link anywhere on it, so a folder swapped for a link
// is refused, never followed to another file.
// Errors: FileError values with fixed sentences. Stateless; any thread.
//
// Usage:
//   auto opened = open_shared_read(files, path);      // OpenReadFailure on error
//   const int fd = opened->fd.get();                  // opened->stat: its fstat
//   ORLIX_TRY(FileIdentity id, read_file_identity(files, fd));
//   ORLIX_TRY(std::string revision, hash_file_content(files, fd));
//   ORLIX_TRY_VOID(verify_file_unchanged(files, path, fd, signature, id));

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/files/file_error.hpp"
#include "platform/files.hpp"

namespace orlix::files {

// 25 MiB: the largest content that is hashed; larger files get a metadata revision.
inline constexpr std::uint64_t kMaxHashedBytes = 26'214'400;
inline constexpr std::size_t kHashBufferBytes = 65'536;

// 100-ns intervals since 1601-01-01 UTC.
std::int64_t to_interval_time(platform::FileTime time);

struct Signature {
  std::uint64_t len = 0;
  std::optional<std::int64_t> modified;
  std::optional<std::int64_t> created;
  friend bool operator==(const Signature&, const Signature&) = default;
};

Signature signature_of(const platform::FileStat& stat);

// Equal sizes, and both times present on both sides and equal.
bool signatures_match(const Signature& a, const Signature& b);

// Whether `now` matches the recorded signature in what a rename of the file
// leaves alone: its size, its modification time, and its birth time where
// the file system keeps one (`now.created` present). The status-change time
// that stands in for a missing birth time moves with every rename, our own
// included, so a check after our own rename must not compare it.
bool matches_across_rename(const Signature& recorded, const platform::FileStat& now);

// "Signature { len: 5, modified: Some(SystemTime { intervals: 1 }), created: None }"
std::string signature_text(const Signature& signature);

// "metadata-" and 64 hex digits: 73 characters.
std::string metadata_revision(const Signature& signature);

class FileIdentity {
 public:
  FileIdentity() = default;
  FileIdentity(std::uint64_t device, std::uint64_t inode, platform::UniqueFd handle)
      : device_(device), inode_(inode), handle_(std::move(handle)), read_(true) {}

  std::uint64_t device() const { return device_; }
  std::uint64_t inode() const { return inode_; }
  bool same_file(const FileIdentity& other) const {
    return read_ && other.read_ && device_ == other.device_ && inode_ == other.inode_;
  }
  // The file that stat describes.
  bool is(const platform::FileStat& stat) const {
    return read_ && device_ == stat.device && inode_ == stat.inode;
  }

 private:
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  platform::UniqueFd handle_;
  bool read_ = false;
};

FileResult<FileIdentity> read_file_identity(platform::Files& files, int fd);
// Every failure is `conflict`.
FileResult<FileIdentity> read_path_identity(platform::Files& files, const std::string& path);

FileResult<void> verify_file_unchanged(platform::Files& files, const std::string& path, int fd,
                                       const Signature& recorded, const FileIdentity& identity);

// Reads from offset 0 whatever the descriptor's position.
FileResult<std::string> hash_file_content(platform::Files& files, int fd);

struct OpenReadFailure {
  bool not_regular = false;   // a folder, FIFO, socket or device
  bool link_on_path = false;  // a symbolic link on some component, the last included
  platform::OsError os;       // the system error otherwise
};

// An open regular file and what fstat said of it at the open: callers
// take its size and times from here rather than asking again.
struct SharedRead {
  platform::UniqueFd fd;
  platform::FileStat stat;
};

std::expected<SharedRead, OpenReadFailure> open_shared_read(platform::Files& files, const std::string& path);
// The same for a path relative to the folder descriptor `dir` (no ".."),
// for a caller that reached the folder itself without links.
std::expected<SharedRead, OpenReadFailure> open_shared_read_at(platform::Files& files, int dir,
                                                               const std::string& path);

}  // namespace orlix::files
