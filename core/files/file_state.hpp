#pragma once
// FileState: the local files named on the command line and the saves in
// progress, behind one poisonable lock. Every desktop_files request and
// every opening of a command-line file holds that lock from its first check
// to its answer, disk work included, so requests happen one at a time in
// the order they take it.
//   - Tokens read "<prefix>-<session>-<counter>", all hexadecimal, where the
//     session is "<pid>-<ns since 1970>" made at the first token and kept
//     for the life of the process; the counter never wraps: running out
//     poisons the lock and every later request is `unavailable`.
//   - Dropping an OpenLocalFile closes its descriptors; dropping a
//     StagedSave closes and deletes its staged file.
//   - Limits: 64 pending, 128 open, 32 refusals (oldest dropped), 4 saves.
// The clock and file system are injected so tests run on fakes.
// Thread: any; the data only under the lock.
//
// Usage:
//   FileState state({.files = &platform::system_files(), .process_id = ::getpid()});
//   open_command_line_files(state, argv_list, cwd);
//   auto answer = handle_files_request(state, request);

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/poisonable.hpp"
#include "core/base/sha256.hpp"
#include "core/base/u128.hpp"
#include "core/files/file_error.hpp"
#include "core/files/file_identity.hpp"
#include "platform/files.hpp"

namespace orlix::files {

inline constexpr std::size_t kMaxPendingFiles = 64;
inline constexpr std::size_t kMaxOpenFiles = 128;
inline constexpr std::size_t kMaxRefusals = 32;
inline constexpr std::size_t kMaxSaves = 4;

// Nanoseconds since 1970-01-01 UTC; 0 for a clock that stands before it.
using NanoClock = std::function<base::Uint128()>;
NanoClock system_nano_clock();

struct OpenLocalFile {
  std::string token;
  std::string path;  // the resolved path, not its canonical form
  std::string name;
  std::string file_type;
  std::uint64_t size = 0;
  std::string revision;
  Signature signature;
  FileIdentity identity;
  platform::UniqueFd handle;
};

// A save in progress. The staged file lives in `folder` (a descriptor of
// the worksheet's folder taken at begin_write) under `staged_name`.
class StagedSave {
 public:
  StagedSave(platform::Files& files, std::string file_token, std::string expected_revision,
             platform::UniqueFd folder, std::string staged_name, platform::UniqueFd handle,
             std::uint64_t total_bytes);
  ~StagedSave();
  StagedSave(const StagedSave&) = delete;
  StagedSave& operator=(const StagedSave&) = delete;

  const std::string& file_token() const { return file_token_; }
  const std::string& expected_revision() const { return expected_revision_; }
  const std::string& staged_name() const { return staged_name_; }
  int folder() const { return folder_.get(); }
  int handle() const { return handle_.get(); }
  std::uint64_t total_bytes() const { return total_bytes_; }
  std::uint64_t next_offset() const { return next_offset_; }

  // Writes the bytes at the end of what arrived and adds them to the hash.
  platform::OsResult<void> append(std::string_view bytes);
  // The SHA-256 of everything appended, in hex; once per save.
  std::string finish_hash() { return base::to_hex(running_.finish()); }
  // The staged name holds another program's version that could be put
  // nowhere else: ending the save leaves it there.
  void keep_staged_name() { keep_staged_name_ = true; }

 private:
  platform::Files& files_;
  std::string file_token_;
  std::string expected_revision_;
  platform::UniqueFd folder_;
  std::string staged_name_;
  platform::UniqueFd handle_;
  std::uint64_t total_bytes_;
  std::uint64_t next_offset_ = 0;
  base::Sha256 running_;
  bool keep_staged_name_ = false;
};

struct FileRefusal {
  std::string name;
  std::string code;
  std::string message;
  friend bool operator==(const FileRefusal&, const FileRefusal&) = default;
};

struct FileStateData {
  bool ready = false;
  std::string session;
  std::uint64_t counter = 0;
  std::deque<std::string> pending;
  std::deque<FileRefusal> refusals;
  std::map<std::string, OpenLocalFile> open;
  std::map<std::string, std::unique_ptr<StagedSave>> saves;
  // write_chunk decodes into this one buffer; it holds at most one chunk.
  std::string chunk_buffer;
};

struct FileStateOptions {
  platform::Files* files = nullptr;  // system_files() when null
  NanoClock now_ns;                  // system_nano_clock() when empty
  std::uint64_t process_id = 0;
};

class FileState {
 public:
  explicit FileState(FileStateOptions options = {});

  platform::Files& files() const { return *files_; }
  base::Uint128 now_ns() const { return now_ns_(); }
  std::uint64_t process_id() const { return process_id_; }
  base::Poisonable<FileStateData>& data() { return data_; }

 private:
  platform::Files* files_;
  NanoClock now_ns_;
  std::uint64_t process_id_;
  base::Poisonable<FileStateData> data_;
};

// "<prefix>-<session>-<counter>"; nullopt once the counter is spent. Called
// with the lock held.
std::optional<std::string> next_session_token(const FileState& state, FileStateData& data,
                                              std::string_view prefix);

}  // namespace orlix::files
