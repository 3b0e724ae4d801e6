// A 128 MiB installer fetched from the loopback HTTPS server and checked,
// by the updater's download (staging folder cleared, the file streamed to
// disk and hashed with BLAKE2b-512 as it arrives, fsync, both signatures,
// chmod) against its peers doing the same job from the command line:
// `curl` saving the file, then `minisign -V` verifying it.
//
//   orlix_update_bench                  Google Benchmark rows, then the table
//   orlix_update_bench --table_only     only the side-by-side table
//   --runs=N                            runs per row of the table (default 5)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/updater/curl_updater.hpp"
#include "bench/bench_table.hpp"
#include "platform/process.hpp"
#include "testing/minisign_signer.hpp"
#include "testing/net/https_server.hpp"
#include "testing/temp_folder.hpp"

namespace {

namespace fw = orlix::fw;
using orlix::bench::best_ms;
using orlix::testing::HttpsReply;

// 134,217,728 bytes, a multiple of 8, so the 8-byte fill loop below covers the content to its last
// byte.
constexpr std::size_t kInstallerBytes = 128u * 1024 * 1024;
constexpr std::string_view kComment = "orlix-desktop 0.3.0 linux x86_64";

// Fills the installer from a xorshift generator with a fixed seed, so each run signs and serves
// the same bytes. The seed must not be zero: shifts and xors of zero stay zero.
std::string make_installer() {
  std::string content(kInstallerBytes, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i + 8 <= content.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(content.data() + i, &x, 8);
  }
  return content;
}

// Exits from wherever it is called, so a failed download or verification can't end up in a row as
// a fast time.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "orlix_update_bench: %s\n", what.c_str());
  std::exit(1);
}

// Member order matters: the server takes a certificate issued by ca, so ca is declared first.
// Destruction runs in reverse, the updater before the server and the temporary folder last.
struct Release {
  orlix::testing::TempFolder home;
  orlix::testing::TestCertificateAuthority ca;
  orlix::testing::HttpsServer server{ca.issue("127.0.0.1")};
  orlix::testing::MinisignSigner signer;
  fw::UpdateInfo update;
  std::shared_ptr<fw::Updater> updater;

  Release() {
    const std::string installer = make_installer();
    // current_version repeats the 0.2.3 of the package below, and kComment names the same 0.3.0 as
    // version; change them together.
    update = {.version = "0.3.0", .current_version = "0.2.3", .download_url = server.url("/installer"),
              .signature = signer.sign(installer, kComment)};
    server.script("/installer", HttpsReply::ok(installer));
    // Each temporary stream closes at the end of its statement, so the files are flushed before a
    // child process reads them. minisign looks for the signature beside the file, under its name
    // plus .minisig.
    std::ofstream(home / "ca.pem") << ca.certificate_pem();
    std::ofstream(home / "installer.minisig") << update.signature;
    const nlohmann::ordered_json settings = {{"pubkey", signer.public_key_line()},
                                             {"endpoints", {server.url("/latest.json")}}};
    const std::string cache = home / "cache";
    // The lambda holds its own copy of the cache path, since the local one ends with the
    // constructor. It answers XDG_CACHE_HOME with a path in the temporary folder and reports other
    // variables as unset.
    auto built = orlix::app::curl_updater_builder(
        {.environment = [cache](std::string_view name) -> std::optional<std::string> {
           if (name == "XDG_CACHE_HOME") return cache;
           return std::nullopt;
         },
         .test_ca_pem = ca.certificate_pem()})(fw::UpdaterBuildInput{
        .settings = &settings,
        .package = {.name = "Orlix Desktop", .version = {.major = 0, .minor = 2, .patch = 3},
                    .package_name = "orlix-desktop"},
        .identifier = "com.orlix.bench"});
    if (!built) die(built.error().message);
    updater = *built;
  }

  void ours() {
    auto file = updater->download(update, {});
    if (!file) die("download — " + file.error().message);
  }

  // The child starts in the temporary folder, which is why peers() can pass bare file names.
  // Waiting here puts process start and exit inside the measured time, and inherited stderr shows
  // the tool's own message before die() ends the run.
  void run(const char* program, std::vector<std::string> arguments) {
    auto child = orlix::platform::ChildProcess::spawn(
        {.program = program, .arguments = std::move(arguments), .working_folder = home.path(),
         .stderr_mode = orlix::platform::Stdio::inherit});
    if (!child) die(child.error().message);
    auto status = child->wait();
    if (!status || !status->success()) die(std::string(program) + " failed");
  }

  // The order is fixed: minisign reads the file curl has just saved, and each run overwrites the
  // last one. With --fail an HTTP error becomes a failing exit status instead of a saved error
  // page.
  void peers() {
    run(ORLIX_CURL_PROGRAM, {"--silent", "--show-error", "--fail", "--proto", "=https", "--cacert", "ca.pem",
                             "--output", "installer", update.download_url});
    run(ORLIX_MINISIGN_PROGRAM, {"-V", "-q", "-P", signer.public_key_line(), "-m", "installer"});
  }
};

// One instance serves both benchmarks and the table, so they all work on the same installer and
// signature.
Release& release() {
  static Release r;
  return r;
}

void BM_UpdaterDownloadAndVerify(benchmark::State& s) {
  for (auto _ : s) release().ours();
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kInstallerBytes));
}
BENCHMARK(BM_UpdaterDownloadAndVerify)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PeersCurlThenMinisign(benchmark::State& s) {
  for (auto _ : s) release().peers();
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kInstallerBytes));
}
BENCHMARK(BM_PeersCurlThenMinisign)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both times are in milliseconds, hence the factor 1000 in the rate: 128 MiB in 400 ms gives 320
// MiB/s. The last column is time over the peers' time, so 300 ms against 400 ms prints 0.75, and
// below 1 the updater is faster.
void print_table(int runs) {
  const double peers = best_ms(runs, [] { release().peers(); });
  const double ours = best_ms(runs, [] { release().ours(); });
  const double mib = static_cast<double>(kInstallerBytes) / (1024.0 * 1024.0);
  std::printf("\n128 MiB installer from the loopback HTTPS server, best of %d runs\n", runs);
  std::printf("%-48s %10s %10s %8s\n", "", "ms", "MiB/s", "x peers");
  std::printf("%-48s %10.1f %10.1f %8.2f\n", "peers: curl, then minisign -V", peers, mib / peers * 1000, 1.0);
  std::printf("%-48s %10.1f %10.1f %8.2f\n", "updater download (stream, hash, fsync, verify)", ours,
              mib / ours * 1000, ours / peers);
}

}  // namespace

int main(int argc, char** argv) { return orlix::bench::run_bench_main(argc, argv, 5, print_table); }
