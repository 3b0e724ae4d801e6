// The cost of verifying a services bundle of 5,000 files and 256 MiB against
// the floor of the work nobody can skip: the same files opened, read in
// 64 KiB pieces and hashed with SHA-256 in list order, in the same run.
//
//   BM_VerifyBundleVersusFloor  verify_bundle and the floor, timed
//                               alternately in each iteration; counters
//                               verify_s, floor_s and ratio (target:
//                               ratio <= 1.3)

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/base/sha256.hpp"
#include "core/services/bundle_verification.hpp"
#include "core/services/runtime_target.hpp"
#include "platform/random.hpp"
#include "testing/services_bundle.hpp"
#include "testing/temp_folder.hpp"

namespace {

using namespace orlix;

constexpr std::size_t kFiles = 5000;
constexpr std::size_t kTotalBytes = std::size_t{256} << 20;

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
};

const BenchBundle& bench_bundle() {
  static BenchBundle* bundle = [] {
    auto* out = new BenchBundle();
    out->root = out->folder / "desktop-services";
    testing::BundleLayout layout = testing::default_bundle_layout();
    std::size_t bytes = 0;
    for (const auto& f : layout.files) bytes += f.content.size();
    const std::size_t extra = kFiles - layout.files.size();
    // Sizes from about 13 KiB to about 94 KiB, like the kernel's packages;
    // the last file makes up the total.
    const std::size_t base = (kTotalBytes - bytes) / extra;
    std::vector<std::size_t> sizes(extra);
    std::size_t planned = 0;
    for (std::size_t i = 0; i + 1 < extra; ++i) planned += sizes[i] = base * (i % 7 + 1) / 4;
    sizes.back() = kTotalBytes - bytes > planned ? kTotalBytes - bytes - planned : 1;
    const std::string pool = random_bytes(200 << 10);
    for (std::size_t i = 0; i < extra; ++i) {
      const std::size_t size = sizes[i];
      const std::size_t offset = (i * 4099) % (pool.size() - 1);
      std::string content = pool.substr(offset, std::min(size, pool.size() - offset));
      while (content.size() < size) content += pool.substr(0, std::min(pool.size(), size - content.size()));
      content.replace(0, std::min<std::size_t>(8, content.size()), std::to_string(i).substr(0, 8));
      bytes += content.size();
      layout.files.push_back({.path = "kernel/packages/p" + std::to_string(i / 100) + "/f" + std::to_string(i) +
                                      ".bin",
                              .content = std::move(content)});
    }
    out->manifest = testing::write_bundle(out->root, std::move(layout));
    std::fprintf(stderr, "bundle: %zu files, %.1f MiB\n", out->manifest.files.size(),
                 static_cast<double>(bytes) / (1 << 20));
    return out;
  }();
  return *bundle;
}

// The floor: every listed file read in 64 KiB pieces and hashed, in order.
bool floor_pass(const BenchBundle& bundle) {
  std::vector<char> buffer(services::kHashPieceBytes);
  bool all = true;
  for (const services::FileHash& entry : bundle.manifest.files) {
    const int fd = ::open((bundle.root + "/" + entry.path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    base::Sha256 running;
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      running.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    all = all && base::to_hex(running.finish()) == entry.sha256;
  }
  return all;
}

void BM_VerifyBundleVersusFloor(benchmark::State& state) {
  const BenchBundle& bundle = bench_bundle();
  const std::string target(services::desktop_runtime_target().value());
  using Clock = std::chrono::steady_clock;
  double verify_s = 0;
  double floor_s = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    auto verified = services::verify_bundle(platform::system_files(), bundle.root, target);
    const auto b = Clock::now();
    const bool floor_ok = floor_pass(bundle);
    const auto c = Clock::now();
    if (!verified || !floor_ok) {
      state.SkipWithError(verified ? "the floor failed" : verified.error().message.c_str());
      return;
    }
    verify_s += std::chrono::duration<double>(b - a).count();
    floor_s += std::chrono::duration<double>(c - b).count();
    state.SetIterationTime(std::chrono::duration<double>(b - a).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["verify_s"] = verify_s / n;
  state.counters["floor_s"] = floor_s / n;
  state.counters["ratio"] = verify_s / floor_s;
  state.SetBytesProcessed(static_cast<std::int64_t>(kTotalBytes) * state.iterations());
}
BENCHMARK(BM_VerifyBundleVersusFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
