// Worksheets read through desktop_files at 1, 16 and 25 MiB, and a 25 MiB
// one saved back, each timed against a floor of the work it cannot skip,
// done in-process with plain system calls:
//
//   read: what the page waits for from a file named on the command line,
//     the open (path checks, identity, the SHA-256 revision of the whole
//     content, taken at open) and every 256 KiB read_chunk with its Base64
//     text and the identity checks around it. The floor opens the file,
//     reads it once in the same chunks, hashes it and codes each chunk
//     into a fresh string, as every chunk's answer is one.
//   save: the chunks decoded into the staged file, then the commit with its
//     four hashes of the old content, the recovery copy and the rename. The
//     save floor: Base64-coding the chunks as the page does and decoding
//     them again; writing them to a new staged file with their running
//     SHA-256; fsync; the four hashes of the old content the commit's two
//     checks make (through the kept descriptor and a fresh open, each
//     time); the recovery copy written, fsynced, hashed and renamed into
//     its folder, which is fsynced; the staged file hashed again; the
//     rename over the worksheet; the folder's fsync; the new worksheet
//     hashed. Not in it: the two hashes of begin_write's check, the
//     identity checks, pruning.
//
//   orlix_files_bench                  Google Benchmark rows, then the tables
//   orlix_files_bench --table_only     only the tables
//   --runs=N                           runs of each row (default 9), the
//                                      path and its floor in turn; medians

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_table.hpp"
#include "bench/scaling_table.hpp"
#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"
#include "core/files/files_handler.hpp"
#include "core/files/local_file_opener.hpp"
#include "testing/temp_folder.hpp"

namespace {

using orlix::files::FilesAction;
using orlix::files::FilesRequest;
using orlix::files::FileState;
using Json = nlohmann::ordered_json;

constexpr std::size_t kMiB = 1u << 20;
constexpr std::size_t kSheetBytes = 26'214'400;
constexpr std::size_t kChunk = orlix::files::kMaxChunkBytes;

std::string make_content(std::size_t bytes = kSheetBytes) {
  std::string content(bytes, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : content) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return content;
}

struct Sheet {
  orlix::testing::TempFolder dir;
  std::string path = dir / "bench.orlix";
  FileState state{{.files = nullptr, .now_ns = {}, .process_id = 1}};
  std::string token;
  std::string revision;

  explicit Sheet(const std::string& content) {
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    auto opened = orlix::files::open_local_file(state, path, "/");
    if (!opened) {
      std::fprintf(stderr, "orlix_files_bench: cannot open the worksheet — %s\n", opened.error().message.c_str());
      std::exit(1);
    }
    token = *opened;
    FilesRequest ready;
    ready.action = FilesAction::ready;
    auto pending = orlix::files::handle_files_request(state, ready);
    revision = (*pending)["files"][0]["revision"];
  }

  // What the page waits for from a file named on the command line: the
  // open (with its hash), then every chunk. The file is dismissed after,
  // untimed by the caller's choice, so the open files do not pile up.
  std::size_t open_and_read() {
    auto opened = orlix::files::open_local_file(state, path, "/");
    if (!opened) std::abort();
    const std::size_t encoded = read_chunks(*opened);
    FilesRequest dismiss;
    dismiss.action = FilesAction::dismiss;
    dismiss.token = *opened;
    if (!orlix::files::handle_files_request(state, dismiss)) std::abort();
    return encoded;
  }

  // Every chunk of an open file; the Base64 characters received.
  std::size_t read_chunks(const std::string& file_token) {
    std::size_t offset = 0;
    std::size_t encoded = 0;
    FilesRequest r;
    r.action = FilesAction::read_chunk;
    r.token = file_token;
    r.length = kChunk;
    for (;;) {
      r.offset = offset;
      auto chunk = orlix::files::handle_files_request(state, r);
      if (!chunk) std::abort();
      const std::size_t size = (*chunk)["base64"].get_ref<const std::string&>().size();
      encoded += size;
      offset += size / 4 * 3;
      if ((*chunk)["eof"].get<bool>()) return encoded;
    }
  }

  // The page's whole save of new content, Base64 made per chunk as a page would.
  void save_all(const std::string& content) {
    FilesRequest begin;
    begin.action = FilesAction::begin_write;
    begin.token = token;
    begin.expected_revision = revision;
    begin.total_bytes = content.size();
    auto started = orlix::files::handle_files_request(state, begin);
    if (!started) {
      std::fprintf(stderr, "orlix_files_bench: begin_write — %s\n", started.error().message.c_str());
      std::exit(1);
    }
    FilesRequest chunk;
    chunk.action = FilesAction::write_chunk;
    chunk.token = (*started)["writeToken"];
    for (std::size_t at = 0; at < content.size(); at += kChunk) {
      chunk.offset = at;
      chunk.base64 = orlix::base::base64_encode(std::string_view(content).substr(at, kChunk));
      if (!orlix::files::handle_files_request(state, chunk)) std::abort();
    }
    FilesRequest commit;
    commit.action = FilesAction::commit_write;
    commit.token = chunk.token;
    auto saved = orlix::files::handle_files_request(state, commit);
    if (!saved) {
      std::fprintf(stderr, "orlix_files_bench: commit_write — %s\n", saved.error().message.c_str());
      std::exit(1);
    }
    revision = (*saved)["revision"];
  }
};

// The read floor: open, one pass of pread in request-sized chunks, SHA-256
// over them all, each chunk Base64-coded into a fresh string.
std::size_t read_floor(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  struct stat st {};
  if (::fstat(fd, &st) != 0) std::abort();
  static std::vector<char> buffer(kChunk);
  orlix::base::Sha256 running;
  std::size_t encoded = 0;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0) std::abort();
    if (n == 0) break;
    at += n;
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
    running.update(bytes);
    std::string text = orlix::base::base64_encode(bytes);
    benchmark::DoNotOptimize(text);
    encoded += text.size();
  }
  ::close(fd);
  benchmark::DoNotOptimize(running.finish());
  return encoded;
}

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

int checked(int fd, const char* what) {
  if (fd < 0) die(what);
  return fd;
}

void write_all(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n <= 0) die("pwrite");
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

std::string hash_fd(int fd) {
  static std::vector<char> buffer(orlix::files::kHashBufferBytes);
  orlix::base::Sha256 running;
  std::uint64_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(at));
    if (n < 0) die("pread");
    if (n == 0) break;
    running.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    at += static_cast<std::uint64_t>(n);
  }
  return orlix::base::to_hex(running.finish());
}

std::string hash_path(const std::string& path) {
  const int fd = checked(::open(path.c_str(), O_RDONLY | O_CLOEXEC), "open");
  std::string out = hash_fd(fd);
  ::close(fd);
  return out;
}

// The save floor (see the top of the file) on its own copy of the worksheet.
struct SaveFloor {
  orlix::testing::TempFolder dir;
  std::string sheet = dir / "floor.orlix";
  std::string staged = dir / ".floor-staged.tmp";
  std::string recovery = dir / ".recovery";
  int copies = 0;

  explicit SaveFloor(const std::string& content) {
    std::ofstream(sheet, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    if (::mkdir(recovery.c_str(), 0700) != 0) die("mkdir");
  }

  void run(const std::string& content) {
    const int kept = checked(::open(sheet.c_str(), O_RDONLY | O_CLOEXEC), "open");
    const int out = checked(::open(staged.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600), "open");
    orlix::base::Sha256 running;
    std::string text;
    std::string bytes;
    for (std::size_t at = 0; at < content.size(); at += kChunk) {
      text = orlix::base::base64_encode(std::string_view(content).substr(at, kChunk));
      if (!orlix::base::base64_decode_into(text, bytes)) std::abort();
      write_all(out, bytes, at);
      running.update(bytes);
    }
    const std::string written = orlix::base::to_hex(running.finish());
    if (::fsync(out) != 0) die("fsync");

    const std::string old = hash_fd(kept);
    for (int check = 0; check < 2; ++check) {
      if (hash_fd(kept) != old || hash_path(sheet) != old) std::abort();
    }
    const int folder = checked(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), "open");
    const int recovery_folder = checked(::open(recovery.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), "open");
    const std::string copy_name = "copy" + std::to_string(copies++);
    const int copy =
        checked(::openat(recovery_folder, ".copy.tmp", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600), "openat");
    static std::vector<char> buffer(orlix::files::kHashBufferBytes);
    for (std::uint64_t at = 0;;) {
      const ssize_t n = ::pread(kept, buffer.data(), buffer.size(), static_cast<off_t>(at));
      if (n < 0) die("pread");
      if (n == 0) break;
      write_all(copy, std::string_view(buffer.data(), static_cast<std::size_t>(n)), at);
      at += static_cast<std::uint64_t>(n);
    }
    if (::fsync(copy) != 0) die("fsync");
    if (hash_fd(copy) != old) std::abort();
    ::close(copy);
    if (::renameat(recovery_folder, ".copy.tmp", recovery_folder, copy_name.c_str()) != 0) die("renameat");
    if (::fsync(recovery_folder) != 0) die("fsync");

    if (hash_fd(out) != written) std::abort();
    if (::rename(staged.c_str(), sheet.c_str()) != 0) die("rename");
    if (::fsync(folder) != 0) die("fsync");
    if (hash_path(sheet) != written) std::abort();
    ::close(out);
    ::close(kept);
    ::close(folder);
    ::close(recovery_folder);
  }
};

const std::string& content() {
  static const std::string bytes = make_content();
  return bytes;
}

void BM_OpenAndReadThroughRequests(benchmark::State& s) {
  Sheet sheet(content());
  for (auto _ : s) benchmark::DoNotOptimize(sheet.open_and_read());
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kSheetBytes));
}
BENCHMARK(BM_OpenAndReadThroughRequests)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_SaveThroughRequests(benchmark::State& s) {
  Sheet sheet(content());
  for (auto _ : s) sheet.save_all(content());
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kSheetBytes));
}
BENCHMARK(BM_SaveThroughRequests)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ReadFloor(benchmark::State& s) {
  Sheet sheet(content());
  for (auto _ : s) benchmark::DoNotOptimize(read_floor(sheet.path));
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kSheetBytes));
}
BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_SaveFloor(benchmark::State& s) {
  SaveFloor floor(content());
  for (auto _ : s) floor.run(content());
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kSheetBytes));
}
BENCHMARK(BM_SaveFloor)->Unit(benchmark::kMillisecond)->MinTime(2);

void print_table(int runs) {
  using orlix::bench::interleaved;
  std::printf("\nWorksheet read: open (hash included) and every 256 KiB read_chunk, median of %d runs\n", runs);
  std::printf(
      "floor: open, pread in 256 KiB chunks, SHA-256 of all, each chunk Base64-coded into a fresh string\n");
  orlix::bench::print_load();
  orlix::bench::print_scaling_header("MiB");
  for (const std::size_t mib : {1u, 16u, 25u}) {
    const std::string bytes = mib == 25 ? content() : make_content(mib * kMiB);
    Sheet sheet(bytes);
    const auto pair = interleaved(
        runs, [&] { benchmark::DoNotOptimize(sheet.open_and_read()); },
        [&] { benchmark::DoNotOptimize(read_floor(sheet.path)); });
    orlix::bench::print_scaling_row(std::to_string(mib) + " MiB", static_cast<double>(mib), pair);
  }
  orlix::bench::print_load();

  Sheet sheet(content());
  SaveFloor save_floor(content());
  const auto save = interleaved(
      runs, [&] { sheet.save_all(content()); }, [&] { save_floor.run(content()); });
  std::printf("\nWorksheet save: begin_write, 256 KiB write_chunks, commit_write, median of %d runs\n", runs);
  std::printf("floor: stage, fsync, recovery copy, the commit's hashes, renames (see the top of the file)\n");
  orlix::bench::print_scaling_header("MiB");
  orlix::bench::print_scaling_row("25 MiB", 25, save);
  orlix::bench::print_load();
}

}  // namespace

int main(int argc, char** argv) { return orlix::bench::run_bench_main(argc, argv, 9, print_table); }
