// A 25 MiB worksheet read through desktop_files requests (256 KiB chunks,
// Base64, the identity checks around every chunk) and saved back (chunks
// decoded into the staged file, then the commit with its four hashes of the
// old content, the recovery copy and the rename), each timed against a
// floor of the work it cannot skip, done in-process with plain system calls:
//
//   read floor: reading the same bytes, Base64-coding them in the same
//     chunks and hashing them once.
//   save floor: Base64-coding the chunks as the page does and decoding them
//     again; writing them to a new staged file with their running SHA-256;
//     fsync; the four hashes of the old content the commit's two checks
//     make (through the kept descriptor and a fresh open, each time); the
//     recovery copy written, fsynced, hashed and renamed into its folder,
//     which is fsynced; the staged file hashed again; the rename over the
//     worksheet; the folder's fsync; the new worksheet hashed. Not in it:
//     the two hashes of begin_write's check, the identity checks, pruning.
//
//   orlix_files_bench                  Google Benchmark rows, then the table
//   orlix_files_bench --table_only     only the side-by-side table
//   --runs=N                           runs per row of the table (default 7)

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
#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"
#include "core/files/files_handler.hpp"
#include "core/files/local_file_opener.hpp"
#include "testing/temp_folder.hpp"

namespace {

using orlix::bench::best_ms;

using orlix::files::FilesAction;
using orlix::files::FilesRequest;
using orlix::files::FileState;
using Json = nlohmann::ordered_json;

constexpr std::size_t kSheetBytes = 26'214'400;
constexpr std::size_t kChunk = orlix::files::kMaxChunkBytes;

std::string make_content() {
  std::string content(kSheetBytes, '\0');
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

  // The page's whole read: every chunk, decoded back into bytes.
  std::size_t read_all() {
    std::size_t total = 0;
    FilesRequest r;
    r.action = FilesAction::read_chunk;
    r.token = token;
    r.length = kChunk;
    for (;;) {
      r.offset = total;
      auto chunk = orlix::files::handle_files_request(state, r);
      if (!chunk) std::abort();
      total += (*chunk)["base64"].get_ref<const std::string&>().size() / 4 * 3;
      if ((*chunk)["eof"].get<bool>()) return total;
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

// Reading the file, Base64-coding it in request-sized chunks and hashing it.
std::size_t read_floor(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(kChunk);
  orlix::base::Sha256 running;
  std::size_t encoded = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    const std::string_view bytes(buffer.data(), n);
    running.update(bytes);
    encoded += orlix::base::base64_encode(bytes).size();
  }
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

void BM_ReadThroughRequests(benchmark::State& s) {
  Sheet sheet(content());
  for (auto _ : s) benchmark::DoNotOptimize(sheet.read_all());
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kSheetBytes));
}
BENCHMARK(BM_ReadThroughRequests)->Unit(benchmark::kMillisecond)->MinTime(2);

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

void print_row(const char* name, double ms, double floor_ms) {
  const double mib = static_cast<double>(kSheetBytes) / (1024.0 * 1024.0);
  std::printf("%-52s %10.1f %10.1f %8.2f\n", name, ms, mib / ms * 1000, ms / floor_ms);
}

void print_table(int runs) {
  Sheet sheet(content());
  SaveFloor save_floor(content());
  const double read_floor_ms = best_ms(runs, [&] { benchmark::DoNotOptimize(read_floor(sheet.path)); });
  const double read = best_ms(runs, [&] { benchmark::DoNotOptimize(sheet.read_all()); });
  const double save_floor_ms = best_ms(runs, [&] { save_floor.run(content()); });
  const double save = best_ms(runs, [&] { sheet.save_all(content()); });
  std::printf("\n25 MiB worksheet, best of %d runs\n", runs);
  std::printf("%-52s %10s %10s %8s\n", "", "ms", "MiB/s", "x floor");
  print_row("read floor: read + Base64 + SHA-256 in-process", read_floor_ms, read_floor_ms);
  print_row("read through read_chunk requests", read, read_floor_ms);
  print_row("save floor: stage, fsync, copy, hashes, renames", save_floor_ms, save_floor_ms);
  print_row("save through begin/write_chunk/commit", save, save_floor_ms);
}

}  // namespace

int main(int argc, char** argv) { return orlix::bench::run_bench_main(argc, argv, 7, print_table); }
