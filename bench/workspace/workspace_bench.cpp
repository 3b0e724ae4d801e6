// desktop_workspace against floors of the work it cannot skip, done
// in-process with plain system calls:
//
//   list: folders of 1,000, 10,000 and 100,000 entries listed through
//     handle_workspace_request (path checks, the folder reached without
//     links, the batched read, one inspection per visible entry, the sort),
//     against the floor: the folder opened, read with readdir, one fstatat
//     per visible entry, its name kept, the kept names sorted. Twice: one
//     entry in 50 visible (the rest dot-files: the whole folder is read at
//     every size, 2,000 visible at 100,000), then every entry visible (the
//     listing, and its floor, stop at the 2,001st).
//   read: a worksheet of 1, 16 and 25 MiB read through the `read` action
//     (path checks, the folder reached without links, the bytes, their
//     SHA-256 revision and the Base64 text the answer carries), against
//     the floor: open, fstat, read into a buffer, SHA-256, Base64 into a
//     fresh string (what the answer holds).
//   replace and read back: a 25 MiB worksheet replaced (with its recovery
//     copy) and read back through handle_workspace_request, the Base64 text
//     made as a page would, against Base64 decoding, SHA-256, a write,
//     fsync, rename and read done directly (with the old content written
//     once more as the copy, and the read-back Base64-coded and hashed).
//
//   orlix_workspace_bench                  Google Benchmark rows, then the table
//   orlix_workspace_bench --table_only     only the side-by-side table
//   --runs=N                               runs per row of the table (default 7)

#include <dirent.h>
#include <fcntl.h>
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
#include "core/workspace/folder_opening.hpp"
#include "core/workspace/worksheet_read.hpp"
#include "core/workspace/workspace_handler.hpp"
#include "core/workspace/workspace_listing.hpp"
#include "testing/temp_folder.hpp"

namespace {

using orlix::bench::best_ms;
using namespace orlix::workspace;

constexpr std::size_t kSheetBytes = kMaxWorksheetBytes;
constexpr int kEntries = 12'000;
constexpr int kEveryVisible = 6;

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

std::string make_content(std::uint32_t seed, std::size_t bytes = kSheetBytes) {
  std::string content(bytes, '\0');
  std::uint32_t x = seed;
  for (char& c : content) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return content;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Workspace {
  orlix::testing::TempFolder dir;
  std::shared_ptr<WorkspaceState> state = load_workspace_state({});
  std::uint64_t root = 0;

  Workspace() {
    auto opened = open_workspace_folder(*state, dir.path());
    if (!opened) {
      std::fprintf(stderr, "orlix_workspace_bench: %s\n", opened.error().message.c_str());
      std::exit(1);
    }
    root = opened->root_id;
  }
  WorkspaceResponse send(const WorkspaceRequest& request) {
    auto answer = handle_workspace_request(*state, request);
    if (!answer) {
      std::fprintf(stderr, "orlix_workspace_bench: %s\n", answer.error().message.c_str());
      std::exit(1);
    }
    return std::move(*answer);
  }
};

// A folder of `entries` files, one in `every_visible` visible, the others
// hidden dot-files.
struct Listing : Workspace {
  Listing(int entries, int every_visible) {
    if (::mkdir((dir / "big").c_str(), 0755) != 0) die("mkdir");
    for (int i = 0; i < entries; ++i) {
      const std::string name =
          i % every_visible == 0 ? "sheet " + std::to_string(i) + ".orlix" : ".hidden" + std::to_string(i);
      const int fd = ::open((dir / "big/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) die("open");
      ::close(fd);
    }
  }
  std::size_t list() {
    auto listing =
        std::get<ListingResponse>(send({.action = WorkspaceAction::list, .root_id = root, .path = "big"}));
    return listing.entries.size();
  }
  // The folder opened and read with readdir, one fstatat per visible entry,
  // its name kept; at the 2,001st the reading stops; the kept names sorted.
  std::size_t floor() {
    const int fd = ::open((dir / "big").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) die("open");
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) die("fdopendir");
    std::vector<std::string> kept;
    while (const dirent* entry = ::readdir(folder)) {
      if (entry->d_name[0] == '.' || entry->d_type == DT_LNK) continue;
      struct stat st {};
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) die("fstatat");
      if (kept.size() == kMaxListingEntries) break;
      kept.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    std::sort(kept.begin(), kept.end());
    return kept.size();
  }
};

// A worksheet of a given size, read whole through the `read` action and
// by the floor.
struct Read : Workspace {
  explicit Read(std::size_t bytes) { write_file(dir / "sheet.orlix", make_content(2463534242u, bytes)); }
  std::size_t read() {
    auto file =
        std::get<FileResponse>(send({.action = WorkspaceAction::read, .root_id = root, .path = "sheet.orlix"}));
    return file.base64.size() + file.revision.size();
  }
  std::size_t floor() {
    const int fd = ::open((dir / "sheet.orlix").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("open");
    struct stat st {};
    if (::fstat(fd, &st) != 0) die("fstat");
    std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) die("read");
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const std::string_view view(bytes.data(), got);
    const std::string revision = orlix::base::to_hex(orlix::base::sha256(view));
    const std::string text = orlix::base::base64_encode(view);
    return text.size() + revision.size();
  }
};

// One 25 MiB worksheet saved over and over, alternating two contents.
struct Replace : Workspace {
  std::string contents[2] = {make_content(2463534242u), make_content(88675123u)};
  std::string texts[2] = {orlix::base::base64_encode(contents[0]), orlix::base::base64_encode(contents[1])};
  std::string revisions[2];
  int current = 0;

  Replace() {
    for (int i = 0; i < 2; ++i) revisions[i] = orlix::base::to_hex(orlix::base::sha256(contents[i]));
    write_file(dir / "sheet.orlix", contents[0]);
  }
  std::size_t save_and_read() {
    const int next = 1 - current;
    send({.action = WorkspaceAction::write,
          .root_id = root,
          .path = "sheet.orlix",
          .base64 = texts[next],
          .expected_revision = revisions[current]});
    current = next;
    auto file =
        std::get<FileResponse>(send({.action = WorkspaceAction::read, .root_id = root, .path = "sheet.orlix"}));
    if (file.revision != revisions[current]) std::abort();
    return file.base64.size();
  }
};

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) die("write");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The same save and read done directly.
struct ReplaceFloor {
  orlix::testing::TempFolder dir;
  std::string contents[2] = {make_content(2463534242u), make_content(88675123u)};
  std::string texts[2] = {orlix::base::base64_encode(contents[0]), orlix::base::base64_encode(contents[1])};
  int current = 0;
  int copies = 0;

  ReplaceFloor() {
    write_file(dir / "sheet.orlix", contents[0]);
    if (::mkdir((dir / ".copies").c_str(), 0700) != 0) die("mkdir");
  }
  std::size_t save_and_read() {
    const int next = 1 - current;
    std::string bytes;
    if (!orlix::base::base64_decode_into(texts[next], bytes)) std::abort();
    benchmark::DoNotOptimize(orlix::base::sha256(bytes));
    // The old content once more, as the copy.
    const std::string copy = dir / (".copies/" + std::to_string(copies++));
    const int copy_fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (copy_fd < 0) die("open");
    write_all(copy_fd, contents[current]);
    if (::fsync(copy_fd) != 0) die("fsync");
    ::close(copy_fd);
    if (copies > 10) ::unlink((dir / (".copies/" + std::to_string(copies - 11))).c_str());
    const std::string staged = dir / ".staged.tmp";
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) die("open");
    write_all(fd, bytes);
    if (::fsync(fd) != 0) die("fsync");
    ::close(fd);
    if (::rename(staged.c_str(), (dir / "sheet.orlix").c_str()) != 0) die("rename");
    current = next;

    const int in = ::open((dir / "sheet.orlix").c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) die("open");
    std::string back(kSheetBytes, '\0');
    std::size_t got = 0;
    while (got < back.size()) {
      const ssize_t n = ::read(in, back.data() + got, back.size() - got);
      if (n <= 0) die("read");
      got += static_cast<std::size_t>(n);
    }
    ::close(in);
    benchmark::DoNotOptimize(orlix::base::sha256(back));
    return orlix::base::base64_encode(back).size();
  }
};

void BM_ListThroughRequests(benchmark::State& s) {
  Listing listing(kEntries, kEveryVisible);
  for (auto _ : s) benchmark::DoNotOptimize(listing.list());
}
BENCHMARK(BM_ListThroughRequests)->Unit(benchmark::kMillisecond);

void BM_ListFloor(benchmark::State& s) {
  Listing listing(kEntries, kEveryVisible);
  for (auto _ : s) benchmark::DoNotOptimize(listing.floor());
}
BENCHMARK(BM_ListFloor)->Unit(benchmark::kMillisecond);

void BM_ReplaceAndReadThroughRequests(benchmark::State& s) {
  Replace replace;
  for (auto _ : s) benchmark::DoNotOptimize(replace.save_and_read());
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kSheetBytes));
}
BENCHMARK(BM_ReplaceAndReadThroughRequests)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ReplaceAndReadFloor(benchmark::State& s) {
  ReplaceFloor floor;
  for (auto _ : s) benchmark::DoNotOptimize(floor.save_and_read());
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kSheetBytes));
}
BENCHMARK(BM_ReplaceAndReadFloor)->Unit(benchmark::kMillisecond)->MinTime(2);

void print_listing_table(int runs, int every_visible) {
  std::printf("\nList a folder, one entry in %d visible, median of %d runs\n", every_visible, runs);
  std::printf("floor: open, readdir, fstatat per visible entry, names kept (stop at the 2,001st), sorted\n");
  orlix::bench::print_load();
  orlix::bench::print_scaling_header("1k entries");
  for (const int entries : {1'000, 10'000, 100'000}) {
    Listing listing(entries, every_visible);
    std::size_t listed = 0;
    const auto pair = orlix::bench::interleaved(
        runs, [&] { listed = listing.list(); }, [&] { benchmark::DoNotOptimize(listing.floor()); });
    orlix::bench::print_scaling_row(std::to_string(entries) + " (" + std::to_string(listed) + " listed)",
                                    entries / 1000.0, pair);
  }
}

void print_read_table(int runs) {
  std::printf("\nRead a worksheet through the read action, median of %d runs\n", runs);
  std::printf("floor: open, fstat, read into a buffer, SHA-256, Base64 into a fresh string\n");
  orlix::bench::print_load();
  orlix::bench::print_scaling_header("MiB");
  for (const std::size_t mib : {1u, 16u, 25u}) {
    Read sheet(mib << 20);
    const auto pair = orlix::bench::interleaved(
        runs, [&] { benchmark::DoNotOptimize(sheet.read()); }, [&] { benchmark::DoNotOptimize(sheet.floor()); });
    orlix::bench::print_scaling_row(std::to_string(mib) + " MiB", static_cast<double>(mib), pair);
  }
}

void print_table(int runs) {
  print_read_table(runs);
  print_listing_table(runs, 50);
  print_listing_table(runs, 1);
  orlix::bench::print_load();

  double replace_ms = 0;
  double replace_floor_ms = 0;
  {
    ReplaceFloor floor;
    replace_floor_ms = best_ms(runs, [&] { benchmark::DoNotOptimize(floor.save_and_read()); });
  }
  {
    Replace replace;
    replace_ms = best_ms(runs, [&] { benchmark::DoNotOptimize(replace.save_and_read()); });
  }
  std::printf("\nbest of %d runs%40s %10s %10s %8s\n", runs, "", "ms", "floor ms", "ratio");
  std::printf("%-55s %10.1f %10.1f %8.2f\n", "replace 25 MiB (with copy) and read back", replace_ms,
              replace_floor_ms, replace_ms / replace_floor_ms);
  orlix::bench::print_load();
}

}  // namespace

int main(int argc, char** argv) { return orlix::bench::run_bench_main(argc, argv, 7, print_table); }
