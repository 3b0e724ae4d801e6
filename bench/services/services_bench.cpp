// The cost of verifying a services bundle against the floor of the work
// nobody can skip, at 500, 5,000 and 20,000 files of the same average size
// (256 MiB for 5,000 files: 25.6 MiB, 256 MiB and 1 GiB).
//
// The floor reads and hashes every file the manifest names and compares
// each digest with the list, on as many threads as verification may use,
// and nothing else: no manifest, no link or size checks, no walk. Both sides
// run on a warm page cache (one untimed pass of each first) and are timed
// alternately, the order swapped on every run, so drift in the machine's
// load falls on both.
//
//   BM_VerifyBundleVersusFloor/<files>  both sides in each iteration;
//                                       counters verify_s, floor_s, ratio
//   the table                           medians of interleaved runs per size,
//                                       the cost per file (flat when growth
//                                       is linear) and the load beside them
//
// Run a Release build: `orlix_services_bench --table_only --runs=15`.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_table.hpp"
#include "core/base/sha256.hpp"
#include "core/services/bundle_verification.hpp"
#include "core/services/check_threads.hpp"
#include "core/services/runtime_target.hpp"
#include "platform/random.hpp"
#include "testing/services_bundle.hpp"
#include "testing/temp_folder.hpp"

namespace {

using namespace orlix;

constexpr std::size_t kFileCounts[] = {500, 5'000, 20'000};
// 256 MiB over 5,000 files, at every count.
constexpr std::size_t kAverageFileBytes = (std::size_t{256} << 20) / 5'000;
constexpr std::size_t kFilesPerFolder = 100;

// Bytes that do not compress, as most of a real bundle's are.
std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (!platform::fill_random(std::as_writable_bytes(std::span(out)))) std::abort();
  return out;
}

struct BenchBundle {
  testing::TempFolder folder;
  std::string root;
  services::BundleManifest manifest;
  std::size_t bytes = 0;
};

std::unique_ptr<BenchBundle> make_bundle(std::size_t file_count) {
  auto out = std::make_unique<BenchBundle>();
  out->root = out->folder / "desktop-services";
  testing::BundleLayout layout = testing::default_bundle_layout();
  std::size_t bytes = 0;
  for (const auto& f : layout.files) bytes += f.content.size();
  const std::size_t total = file_count * kAverageFileBytes;
  const std::size_t extra = file_count - layout.files.size();
  // Sizes from about a quarter to about twice the average, like a kernel's
  // packages; the last file makes up the total.
  const std::size_t base = (total - bytes) / extra;
  std::vector<std::size_t> sizes(extra);
  std::size_t planned = 0;
  for (std::size_t i = 0; i + 1 < extra; ++i) planned += sizes[i] = base * (i % 7 + 1) / 4;
  sizes.back() = total - bytes > planned ? total - bytes - planned : 1;
  const std::string pool = random_bytes(200 << 10);
  for (std::size_t i = 0; i < extra; ++i) {
    const std::size_t size = sizes[i];
    const std::size_t offset = (i * 4099) % (pool.size() - 1);
    std::string content = pool.substr(offset, std::min(size, pool.size() - offset));
    while (content.size() < size) content += pool.substr(0, std::min(pool.size(), size - content.size()));
    content.replace(0, std::min<std::size_t>(8, content.size()), std::to_string(i).substr(0, 8));
    bytes += content.size();
    layout.files.push_back({.path = "kernel/packages/p" + std::to_string(i / kFilesPerFolder) + "/f" +
                                    std::to_string(i) + ".bin",
                            .content = std::move(content)});
  }
  out->manifest = testing::write_bundle(out->root, std::move(layout));
  out->bytes = bytes;
  return out;
}

const BenchBundle& bench_bundle(std::size_t file_count) {
  static std::map<std::size_t, std::unique_ptr<BenchBundle>> made;
  auto& bundle = made[file_count];
  if (!bundle) bundle = make_bundle(file_count);
  return *bundle;
}

// As many threads as verification itself uses.
std::size_t floor_threads() { return services::check_thread_count(); }

// Every listed file opened under the bundle folder, read in 64 KiB pieces
// and hashed, its digest compared with the list; the threads take files in
// turn.
bool floor_pass(const BenchBundle& bundle) {
  const int root = ::open(bundle.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return false;
  const std::vector<services::FileHash>& files = bundle.manifest.files;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> all{true};
  auto work = [&] {
    std::vector<char> buffer(services::kHashPieceBytes);
    for (std::size_t i = next++; i < files.size(); i = next++) {
      const int fd = ::openat(root, files[i].path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        all = false;
        continue;
      }
      base::Sha256 running;
      for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        running.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      }
      ::close(fd);
      if (base::to_hex(running.finish()) != files[i].sha256) all = false;
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < floor_threads(); ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  ::close(root);
  return all;
}

const std::string& target() {
  static const std::string value(services::desktop_runtime_target().value());
  return value;
}

void verify_or_abort(const BenchBundle& bundle) {
  auto verified = services::verify_bundle(platform::system_files(), bundle.root, target());
  if (!verified) {
    std::fprintf(stderr, "orlix_services_bench: verification failed — %s\n", verified.error().message.c_str());
    std::abort();
  }
}

void floor_or_abort(const BenchBundle& bundle) {
  if (!floor_pass(bundle)) {
    std::fprintf(stderr, "orlix_services_bench: the floor failed\n");
    std::abort();
  }
}

// Processor time of the whole process, every thread's, user and system.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

template <class Work>
Timing timing_of(Work work) {
  const double cpu = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  return {.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          .cpu = cpu_seconds() - cpu};
}

template <class Work>
double seconds_of(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_VerifyBundleVersusFloor(benchmark::State& state) {
  const BenchBundle& bundle = bench_bundle(static_cast<std::size_t>(state.range(0)));
  verify_or_abort(bundle);
  floor_or_abort(bundle);
  double verify_s = 0;
  double floor_s = 0;
  for (auto _ : state) {
    const double v = seconds_of([&] { verify_or_abort(bundle); });
    floor_s += seconds_of([&] { floor_or_abort(bundle); });
    verify_s += v;
    state.SetIterationTime(v);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["verify_s"] = verify_s / n;
  state.counters["floor_s"] = floor_s / n;
  state.counters["ratio"] = verify_s / floor_s;
  state.SetBytesProcessed(static_cast<std::int64_t>(bundle.bytes) * state.iterations());
}
BENCHMARK(BM_VerifyBundleVersusFloor)
    ->Arg(500)
    ->Arg(5'000)
    ->Arg(20'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

double load_now() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

void print_table(int runs) {
  std::printf("\nServices bundle verification against its floor: medians of %d interleaved runs, %zu threads\n",
              runs, floor_threads());
  std::printf("%7s %8s %10s %10s %7s %12s %12s %10s %10s %7s %11s\n", "files", "MiB", "verify ms", "floor ms",
              "ratio", "verify us/f", "floor us/f", "verify cpu", "floor cpu", "ratio", "load 1-min");
  for (const std::size_t count : kFileCounts) {
    const BenchBundle& bundle = bench_bundle(count);
    // Warm: both sides find every file in the page cache.
    verify_or_abort(bundle);
    floor_or_abort(bundle);
    const double load_before = load_now();
    std::vector<double> verify_ms;
    std::vector<double> floor_ms;
    std::vector<double> ratios;
    std::vector<double> verify_cpu_ms;
    std::vector<double> floor_cpu_ms;
    std::vector<double> cpu_ratios;
    for (int run = 0; run < runs; ++run) {
      Timing v;
      Timing f;
      if (run % 2 == 0) {
        v = timing_of([&] { verify_or_abort(bundle); });
        f = timing_of([&] { floor_or_abort(bundle); });
      } else {
        f = timing_of([&] { floor_or_abort(bundle); });
        v = timing_of([&] { verify_or_abort(bundle); });
      }
      verify_ms.push_back(v.wall * 1000);
      floor_ms.push_back(f.wall * 1000);
      ratios.push_back(v.wall / f.wall);
      verify_cpu_ms.push_back(v.cpu * 1000);
      floor_cpu_ms.push_back(f.cpu * 1000);
      cpu_ratios.push_back(v.cpu / f.cpu);
    }
    const double files = static_cast<double>(bundle.manifest.files.size());
    const double v = bench::median(verify_ms);
    const double f = bench::median(floor_ms);
    std::printf("%7zu %8.1f %10.1f %10.1f %7.2f %12.1f %12.1f %10.1f %10.1f %7.2f %5.1f-%-5.1f\n",
                bundle.manifest.files.size(), static_cast<double>(bundle.bytes) / (1 << 20), v, f,
                bench::median(ratios), v * 1000 / files, f * 1000 / files, bench::median(verify_cpu_ms),
                bench::median(floor_cpu_ms), bench::median(cpu_ratios), load_before, load_now());
  }
  std::printf(
      "ratio: the median of each run's verify/floor, wall time then processor time (every thread's, user and "
      "system); us/f: wall microseconds per listed file\n");
  std::printf(
      "floor: every listed file opened under the bundle folder, read in 64 KiB pieces, SHA-256'd and its "
      "digest compared, on %zu threads taking files in turn; page cache warm on both sides\n",
      floor_threads());
}

}  // namespace

int main(int argc, char** argv) { return orlix::bench::run_bench_main(argc, argv, 9, print_table); }
