// A tool file of the viewer's size limit (134,479,896 bytes) handed to a
// viewer: from open_tool_files to the end of the fake viewer that reads
// every byte of its input (its exit, right after its last read), through
// the launcher's whole path (the file read and checked by read_tool_file,
// the profile base prepared and swept, an instance id and its profile
// folder, the spawn in a group of its own, the writer thread), waited for
// as a tools-only start does and tidied away (its group killed, reaped, its
// profile folder removed).
//
//   floor: the same file read into memory with plain reads, the same fake
//     spawned by hand and the bytes written into its input pipe on the
//     calling thread, then the pipe closed and the fake waited for.
//
//   orlix_tool_viewer_bench                  Google Benchmark rows, then the table
//   orlix_tool_viewer_bench --table_only     only the side-by-side table
//   --runs=N                                 runs per row of the table (default 5)

#include <fcntl.h>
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
#include "core/files/local_file_opener.hpp"
#include "core/tool/tool_launcher.hpp"
#include "core/tool/tool_opener.hpp"
#include "core/tool/tool_waiter.hpp"
#include "platform/process.hpp"
#include "testing/temp_folder.hpp"

namespace {

using orlix::bench::best_ms;
using orlix::platform::ChildProcess;
using orlix::platform::Stdio;
namespace tool = orlix::tool;

constexpr std::uint64_t kToolBytes = tool::kToolSizeLimit;

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// The tool file: the fake's script line, then bytes that do not compress
// or repeat, written once for every run.
class ToolFile {
 public:
  ToolFile() {
    std::string content = "#fake-viewer exit=0\n";
    content.resize(kToolBytes);
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 20; i < content.size(); ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      content[i] = static_cast<char>(x);
    }
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  }

  orlix::testing::TempFolder dir;
  const std::string path = dir / "largest.orlixtool";
};

const ToolFile& tool_file() {
  static const ToolFile file;
  return file;
}

orlix::platform::EnvironmentLookup temp_only(std::string folder) {
  return [folder = std::move(folder)](std::string_view name) -> std::optional<std::string> {
    if (name == "TMPDIR") return folder;
    return std::nullopt;
  };
}

void through_launcher(const std::string& temp) {
  const tool::ToolLauncher launcher{
      .program = ORLIX_FAKE_VIEWER,
      .root = {.files = &orlix::platform::system_files(), .env = temp_only(temp), .uid = ::getuid()},
      .owner_gone = tool::tool_owner_gone,
      .read_tool_file = [](std::string_view path, std::string_view cwd) -> orlix::base::Result<std::string> {
        auto bytes = orlix::files::read_tool_file(orlix::platform::system_files(), path, cwd);
        if (!bytes) return orlix::base::fail(bytes.error().message);
        return std::move(*bytes);
      },
      .show =
          [](std::string_view text) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
          },
  };
  tool::ToolChildren children;
  tool::open_tool_files(children, launcher, std::vector<std::string>{tool_file().path}, "/");
  std::vector<tool::ToolChild> started = std::move(**children.list.lock());
  if (started.size() != 1) std::abort();
  tool::wait_for_tool_viewers(std::move(started), launcher);
}

void by_hand(const std::string& temp) {
  std::string bytes;
  bytes.resize(kToolBytes);
  const int fd = ::open(tool_file().path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("open");
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) die("read");
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_VIEWER,
                                    .environment = {{"TMPDIR", temp}},
                                    .stdin_mode = Stdio::pipe,
                                    .own_process_group = true});
  if (!child) std::abort();
  if (!child->write_stdin(std::string_view(bytes))) std::abort();
  child->close_stdin();
  if (!child->wait()) std::abort();
}

void BM_OpenToolFileToViewerEnd(benchmark::State& s) {
  orlix::testing::TempFolder temp;
  (void)tool_file();  // written once, outside the timing
  for (auto _ : s) through_launcher(temp.path());
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kToolBytes));
}
BENCHMARK(BM_OpenToolFileToViewerEnd)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ReadAndPipeByHand(benchmark::State& s) {
  orlix::testing::TempFolder temp;
  (void)tool_file();
  for (auto _ : s) by_hand(temp.path());
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kToolBytes));
}
BENCHMARK(BM_ReadAndPipeByHand)->Unit(benchmark::kMillisecond)->MinTime(2);

void print_row(const char* name, double ms, double floor_ms) {
  const double mib = static_cast<double>(kToolBytes) / (1024.0 * 1024.0);
  std::printf("%-56s %10.1f %10.1f %8.2f\n", name, ms, mib / ms * 1000, ms / floor_ms);
}

void print_table(int runs) {
  orlix::testing::TempFolder temp;
  (void)tool_file();
  const double floor_ms = best_ms(runs, [&] { by_hand(temp.path()); });
  const double launched = best_ms(runs, [&] { through_launcher(temp.path()); });
  std::printf("\n134,479,896-byte tool file, best of %d runs\n", runs);
  std::printf("%-56s %10s %10s %8s\n", "", "ms", "MiB/s", "x floor");
  print_row("floor: read, spawn by hand, write into its pipe", floor_ms, floor_ms);
  print_row("open_tool_files to the viewer's end, reaped", launched, floor_ms);
}

}  // namespace

int main(int argc, char** argv) {
  orlix::platform::ignore_sigpipe();
  return orlix::bench::run_bench_main(argc, argv, 5, print_table);
}
