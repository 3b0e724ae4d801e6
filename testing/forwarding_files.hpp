/*
 * Passes file calls through to another Files held by reference, so a derived class can replace one
 * answer while the others still come from the inner object. Arguments, results and errors travel
 * unchanged, and the base wrapper keeps no state but that reference. The derived class at the end
 * asks the inner object for the real statfs answer first and then overwrites one field of it.
 * Calls the inner object makes on itself do not come back through the wrapper, so an override is
 * seen only by callers that hold the wrapper.
 */
#pragma once
// ForwardingFiles: a Files that hands every call to another one. Tests
// derive from it to change one answer the fault-injecting double cannot
// (for example the file system type statfs reports) and keep the rest real.
// FileSystemTypeFiles is the common case: statfs reports a chosen type.
// Thread: as the inner Files.
//
// Usage:
//   struct NetworkFolder : ForwardingFiles {
//     using ForwardingFiles::ForwardingFiles;
//     OsResult<FileSystemStat> statfs(const std::string& p) override { return FileSystemStat{.type = 0x6969}; }
//   };

#include "platform/files.hpp"

namespace orlix::testing {

// open, stat and lstat are only brought in by name, not forwarded: they run the base class's code
// on this wrapper, so virtual calls they make land on the overrides here.
class ForwardingFiles : public platform::Files {
 public:
  // The inner object is borrowed, not owned, and must outlive the wrapper.
  explicit ForwardingFiles(platform::Files& inner) : inner_(inner) {}

  using Files::open;
  using Files::stat;
  using Files::lstat;

  platform::OsResult<platform::UniqueFd> open_at(int dir, const std::string& path,
                                                 const platform::OpenOptions& options) override {
    return inner_.open_at(dir, path, options);
  }
  platform::OsResult<platform::UniqueFd> open_no_links(int dir, const std::string& path,
                                                      const platform::OpenOptions& options) override {
    return inner_.open_no_links(dir, path, options);
  }
  // Independent of statfs: a class that overrides only statfs leaves the answer for an open
  // descriptor real.
  platform::OsResult<platform::FileSystemStat> fstatfs(int fd) override { return inner_.fstatfs(fd); }
  platform::OsResult<platform::FileStat> stat_at(int dir, const std::string& path, platform::Follow follow) override {
    return inner_.stat_at(dir, path, follow);
  }
  platform::OsResult<platform::FileStat> fstat(int fd) override { return inner_.fstat(fd); }
  platform::OsResult<std::string> realpath(const std::string& path) override { return inner_.realpath(path); }
  platform::OsResult<platform::FileSystemStat> statfs(const std::string& path) override {
    return inner_.statfs(path);
  }
  // A short count is handed back as it is, with no loop here: if the inner read fills 100 bytes of
  // a 4096-byte buffer, the caller sees 100.
  platform::OsResult<std::size_t> read(int fd, std::span<std::byte> buffer) override {
    return inner_.read(fd, buffer);
  }
  platform::OsResult<std::size_t> write(int fd, std::span<const std::byte> data) override {
    return inner_.write(fd, data);
  }
  platform::OsResult<std::size_t> pread(int fd, std::span<std::byte> buffer, std::uint64_t offset) override {
    return inner_.pread(fd, buffer, offset);
  }
  platform::OsResult<std::size_t> pwrite(int fd, std::span<const std::byte> data, std::uint64_t offset) override {
    return inner_.pwrite(fd, data, offset);
  }
  platform::OsResult<void> fsync(int fd) override { return inner_.fsync(fd); }
  platform::OsResult<void> set_mode(int fd, unsigned mode) override { return inner_.set_mode(fd, mode); }
  platform::OsResult<platform::UniqueFd> duplicate(int fd) override { return inner_.duplicate(fd); }
  // The descriptor's ownership moves on to the inner object, which does the closing.
  platform::OsResult<void> close(platform::UniqueFd fd) override { return inner_.close(std::move(fd)); }
  // The old and new pairs have the same types, so swapping them would still compile but rename in
  // the wrong direction.
  platform::OsResult<void> rename_at(int old_dir, const std::string& old_path, int new_dir,
                                     const std::string& new_path, platform::Replace replace) override {
    return inner_.rename_at(old_dir, old_path, new_dir, new_path, replace);
  }
  platform::OsResult<void> exchange_at(int old_dir, const std::string& old_path, int new_dir,
                                       const std::string& new_path) override {
    return inner_.exchange_at(old_dir, old_path, new_dir, new_path);
  }
  platform::OsResult<void> link_at(int old_dir, const std::string& old_path, int new_dir,
                                   const std::string& new_path) override {
    return inner_.link_at(old_dir, old_path, new_dir, new_path);
  }
  platform::OsResult<void> unlink_at(int dir, const std::string& path, platform::Unlink kind) override {
    return inner_.unlink_at(dir, path, kind);
  }
  platform::OsResult<void> mkdir_at(int dir, const std::string& path, unsigned mode) override {
    return inner_.mkdir_at(dir, path, mode);
  }
  platform::OsResult<std::vector<platform::DirEntry>> read_dir_at(int dir, const std::string& path,
                                                                  std::size_t max_entries) override {
    return inner_.read_dir_at(dir, path, max_entries);
  }
  // The inner object works directly on the caller's vector; nothing is cleared or copied on the
  // way.
  platform::OsResult<void> read_dir_batch(int dir_fd, std::vector<platform::DirEntry>& batch) override {
    return inner_.read_dir_batch(dir_fd, batch);
  }

 private:
  platform::Files& inner_;
};

// Files whose statfs reports a chosen file system type (a network one, say).
class FileSystemTypeFiles final : public ForwardingFiles {
 public:
  FileSystemTypeFiles(platform::Files& inner, std::uint64_t type) : ForwardingFiles(inner), type_(type) {}
  platform::OsResult<platform::FileSystemStat> statfs(const std::string& path) override {
    // The qualified name matters: a plain statfs call would reach this override again and never
    // end. The type is replaced only on success, so a path the inner object cannot examine still
    // gives its error, and the other fields stay real.
    auto real = ForwardingFiles::statfs(path);
    if (real) real->type = type_;
    return real;
  }

 private:
  std::uint64_t type_;
};

}  // namespace orlix::testing
