#pragma once
// Test helpers for core/files: real files in a TempFolder, a FileState on a
// fault-injecting file system with a clock that moves one microsecond per
// reading, and short ways to send requests. Test code only.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"
#include "core/files/file_state.hpp"
#include "core/files/files_handler.hpp"
#include "core/files/files_request.hpp"
#include "core/files/local_file_opener.hpp"
#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::base {
inline void PrintTo(const ErrorRecord& e, std::ostream* os) { *os << e.code << ": " << e.message; }
}  // namespace orlix::base

namespace orlix::files {
inline void PrintTo(const FileRefusal& r, std::ostream* os) { *os << r.name << " / " << r.code << ": " << r.message; }
}  // namespace orlix::files

namespace orlix::files::test {

using Json = nlohmann::ordered_json;

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

inline std::string revision_of(std::string_view bytes) { return base::to_hex(base::sha256(bytes)); }

// Moves the file's modification time so a same-size rewrite shows even
// within one tick of the kernel's coarse clock.
inline void touch_mtime(const std::string& path, long seconds_back) {
  struct timeval times[2];
  ::gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= seconds_back;
  times[1] = times[0];
  ::utimes(path.c_str(), times);
}

// Another program puts its own version in place the way editors and sync
// clients do: written beside, then renamed over the name.
inline void replace_by_rename(const std::string& path, std::string_view content) {
  write_file(path + ".part", content);
  ASSERT_EQ(::rename((path + ".part").c_str(), path.c_str()), 0);
}

// Rewritten in place, then the modification time put back: with the same
// size only the bytes differ (and the status-change time, which the
// rewrite sets).
inline void rewrite_in_place_keeping_times(const std::string& path, std::string_view content) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  write_file(path, content);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Runs `write` on the worksheet's path once, while the check after the
// first swap naming it opens what came out under the staged name (`staged`
// matches that path): the staged file stands at the worksheet's name then.
inline void other_program_during_the_check(platform::FaultInjectingFiles& files, const std::string& sheet,
                                           platform::PathMatch staged,
                                           std::function<void(const std::string&)> write) {
  auto swapped = std::make_shared<bool>(false);
  auto done = std::make_shared<bool>(false);
  files.before(platform::FileOp::exchange, platform::path_is(sheet),
               [swapped](const std::string&) { *swapped = true; });
  files.before(platform::FileOp::open, std::move(staged),
               [swapped, done, sheet, write = std::move(write)](const std::string&) {
                 if (!*swapped || *done) return;
                 *done = true;
                 write(sheet);
               });
}

inline std::vector<std::string> list_names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& entry : platform::system_files().read_dir(folder).value_or(std::vector<platform::DirEntry>{})) {
    out.push_back(entry.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline FilesRequest req(std::string_view json) {
  auto parsed = parse_files_request_text(json);
  EXPECT_TRUE(parsed.has_value()) << json;
  return parsed.value_or(FilesRequest{});
}

struct FilesFixture {
  testing::TempFolder dir;
  platform::FaultInjectingFiles files{platform::system_files()};
  base::Uint128 clock_ns = base::Uint128{1'700'000'000} * 1'000'000'000;
  FileState state{{.files = &files, .now_ns = [this] { return clock_ns += 1000; }, .process_id = 0x1a2b}};

  FileResult<Json> send(const FilesRequest& request) { return handle_files_request(state, request); }
  FileResult<Json> send(std::string_view json) { return send(req(json)); }

  std::string open(const std::string& name, std::string_view content) {
    write_file(dir / name, content);
    auto token = open_local_file(state, name, dir.path());
    EXPECT_TRUE(token.has_value()) << name << ": " << (token ? "" : token.error().message);
    return token.value_or("");
  }

  FileResult<Json> begin(const std::string& token, const std::string& revision, std::uint64_t total) {
    FilesRequest r;
    r.action = FilesAction::begin_write;
    r.token = token;
    r.expected_revision = revision;
    r.total_bytes = total;
    return send(r);
  }
  FileResult<Json> chunk(const std::string& write_token, std::uint64_t offset, std::string_view bytes) {
    FilesRequest r;
    r.action = FilesAction::write_chunk;
    r.token = write_token;
    r.offset = offset;
    r.base64 = base::base64_encode(bytes);
    return send(r);
  }
  FileResult<Json> commit(const std::string& write_token) {
    FilesRequest r;
    r.action = FilesAction::commit_write;
    r.token = write_token;
    return send(r);
  }
  FileResult<Json> read(const std::string& token, std::uint64_t offset, std::uint64_t length) {
    FilesRequest r;
    r.action = FilesAction::read_chunk;
    r.token = token;
    r.offset = offset;
    r.length = length;
    return send(r);
  }

  // A whole save in one chunk; the answer of the commit.
  FileResult<Json> save(const std::string& token, const std::string& revision, std::string_view bytes) {
    auto started = begin(token, revision, bytes.size());
    if (!started) return std::unexpected(started.error());
    const std::string write_token = (*started)["writeToken"];
    if (!bytes.empty()) {
      auto progress = chunk(write_token, 0, bytes);
      if (!progress) return std::unexpected(progress.error());
    }
    return commit(write_token);
  }
};

}  // namespace orlix::files::test
