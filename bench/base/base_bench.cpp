// Throughput of SHA-256, Base64 and the strict JSON reader (records of
// short members, and one long string dense with escapes).
//
// Two parts: Google Benchmark micro benchmarks over a few buffer sizes, then
// a side-by-side run on one 64 MiB buffer against the `openssl` command-line
// tool (dgst -sha256, base64 -e, base64 -d), timed as child processes, so
// the figures say how far ours is from a well-tuned reference on this
// machine. MB/s counts 10^6 bytes of the raw (decoded) buffer per second in
// every row, so encode and decode rows compare like with like.
//
// The Base64 rows lead with what a read returns: a fresh string per call,
// whose pages are new to the process (the whole buffer in one call, as a
// worksheet's read in an opened folder codes it; then in 256 KiB chunks,
// each read into the tail of its own fresh text and coded in place, as a
// local file's read_chunk does). The rows into a string kept from call to
// call reuse memory that is already mapped: no read can, so they are
// labelled as such and never the figure to quote for a read. Saves decode
// each chunk into a kept buffer, so that decode row is a real path.
//
//   orlix_base_bench                   both parts
//   orlix_base_bench --openssl_only    only the 64 MiB comparison

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/scaling_table.hpp"
#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"
#include "core/base/strict_json.hpp"

extern char** environ;

namespace {

using orlix::base::base64_decode;
using orlix::base::base64_decode_into;
using orlix::base::base64_encode;
using orlix::base::base64_encode_into;

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(out.data() + i, &v, 8);
  }
  for (; i < n; ++i) out[i] = static_cast<char>(rng());
  return out;
}

void BM_Sha256(benchmark::State& state) {
  const std::string data = random_bytes(static_cast<std::size_t>(state.range(0)), 1);
  for (auto _ : state) benchmark::DoNotOptimize(orlix::base::sha256(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(16 << 10)->Arg(1 << 20);

void BM_Base64Encode(benchmark::State& state) {
  const std::string data = random_bytes(static_cast<std::size_t>(state.range(0)), 2);
  for (auto _ : state) benchmark::DoNotOptimize(base64_encode(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(64)->Arg(16 << 10)->Arg(1 << 20);

void BM_Base64Decode(benchmark::State& state) {
  const std::string text = base64_encode(random_bytes(static_cast<std::size_t>(state.range(0)), 3));
  for (auto _ : state) benchmark::DoNotOptimize(base64_decode(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(64)->Arg(16 << 10)->Arg(1 << 20);

// The tool reader's pattern: 16 KiB of text per step into one output.
void BM_Base64DecoderChunked(benchmark::State& state) {
  const std::string text = base64_encode(random_bytes(1 << 20, 4));
  std::string out;
  out.reserve(1 << 20);
  for (auto _ : state) {
    out.clear();
    orlix::base::Base64Decoder decoder;
    for (std::size_t at = 0; at < text.size(); at += 16 << 10) {
      decoder.feed(std::string_view(text).substr(at, 16 << 10), out);
    }
    benchmark::DoNotOptimize(decoder.finish());
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_Base64DecoderChunked);

void BM_StrictJson(benchmark::State& state) {
  std::string text = "[";
  for (int i = 0; i < state.range(0); ++i) {
    if (i != 0) text += ',';
    text += R"({"name":"payload)" + std::to_string(i) +
            R"(","sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
            R"("decodedBytes":123456,"ratio":1.5,"ok":true})";
  }
  text += "]";
  for (auto _ : state) benchmark::DoNotOptimize(orlix::base::parse_strict_json(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_StrictJson)->Arg(100)->Arg(10'000);

// One long string dense with escapes, as a tool's reply carries a table.
void BM_StrictJsonEscapedText(benchmark::State& state) {
  std::string text = R"({"type":"text","text":")";
  for (int node = 1; text.size() < static_cast<std::size_t>(state.range(0)); ++node) {
    text += R"({\"node\":)" + std::to_string(node) + R"(,\"x\":12.5,\"y\":-3.25,\"z\":0},)";
  }
  text += R"("})";
  for (auto _ : state) benchmark::DoNotOptimize(orlix::base::parse_strict_json(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_StrictJsonEscapedText)->Arg(1 << 20);

// ---- comparison with the openssl command-line tool --------------------

constexpr std::size_t kBufferBytes = 64u << 20;
constexpr int kRounds = 3;

using Clock = std::chrono::steady_clock;

template <class F>
double best_seconds(F&& run) {
  double best = 1e30;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Runs argv with stdout sent to out_path; true when it exited with 0.
bool run_child(const std::vector<std::string>& args, const std::string& out_path) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<double> time_child(const std::vector<std::string>& args, const std::string& out) {
  bool ok = true;
  const double s = best_seconds([&] { ok = ok && run_child(args, out); });
  if (!ok) return std::nullopt;
  return s;
}

std::string temp_path(const char* tag) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir ? dir : "/tmp") + "/orlix_bench_" + tag + "_XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    std::perror("mkstemp");
    std::exit(1);
  }
  close(fd);
  return pattern;
}

void write_file(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// openssl's own encoder writes 64-column lines; its decoder expects them.
std::string wrap64(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 64 + 1);
  for (std::size_t at = 0; at < text.size(); at += 64) {
    out.append(text.substr(at, 64));
    out.push_back('\n');
  }
  return out;
}

void print_row(const char* name, double ours_s, std::optional<double> openssl_s) {
  const double mb = static_cast<double>(kBufferBytes) / 1e6;
  if (openssl_s) {
    std::printf("%-56s %10.1f %13.1f %13.2f\n", name, mb / ours_s, mb / *openssl_s, *openssl_s / ours_s);
  } else {
    std::printf("%-56s %10.1f %13s %13s\n", name, mb / ours_s, "failed", "-");
  }
}

int compare_with_openssl() {
  const std::string data = random_bytes(kBufferBytes, 64);
  std::string digest_hex;
  const double sha_s = best_seconds([&] { digest_hex = orlix::base::to_hex(orlix::base::sha256(data)); });
  // What a read returns: a fresh result per call. First, so no row before
  // it has left freed memory for it to take again.
  const double enc_fresh_s = best_seconds([&] { benchmark::DoNotOptimize(base64_encode(data)); });
  const double enc_chunks_s = best_seconds([&] {
    constexpr std::size_t kChunk = 256u << 10;
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
      const std::size_t n = std::min(kChunk, data.size() - at);
      const std::size_t size = orlix::base::base64_encoded_size(n);
      std::string chunk;
      // The copy stands in for the pread into the text's tail.
      chunk.resize_and_overwrite(size, [&](char* p, std::size_t) {
        std::memcpy(p + (size - n), data.data() + at, n);
        orlix::base::base64_encode_tail(std::span(p, size), n);
        return size;
      });
      benchmark::DoNotOptimize(chunk);
    }
  });
  std::string text = base64_encode(data);
  const double dec_fresh_s = best_seconds([&] { benchmark::DoNotOptimize(base64_decode(text)); });

  // Into a string kept between calls: its memory is reused, as openssl's is.
  std::string kept;
  const double enc_kept_s = best_seconds([&] { base64_encode_into(data, kept); });
  std::string decoded;
  bool decoded_ok = true;
  const double dec_kept_s = best_seconds([&] { decoded_ok = base64_decode_into(text, decoded) && decoded_ok; });
  if (!decoded_ok || decoded != data || kept != text) {
    std::fprintf(stderr, "our Base64 did not round-trip the buffer\n");
    return 1;
  }
  // A save's pattern: 256 KiB of raw bytes per chunk, decoded into one kept buffer.
  bool stream_ok = true;
  const double dec_chunks_s = best_seconds([&] {
    constexpr std::size_t kStep = 349'528;
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += kStep) {
      stream_ok = base64_decode_into(std::string_view(text).substr(at, kStep), out) && stream_ok;
    }
  });
  if (!stream_ok) {
    std::fprintf(stderr, "our chunked Base64 decode refused the buffer\n");
    return 1;
  }

  const std::string raw_path = temp_path("raw");
  const std::string b64_path = temp_path("b64");
  const std::string out_path = temp_path("out");
  write_file(raw_path, data);
  write_file(b64_path, wrap64(text));

  const auto openssl_sha = time_child({"openssl", "dgst", "-sha256", raw_path}, out_path);
  const bool digests_agree = read_file(out_path).find(digest_hex) != std::string::npos;
  const auto openssl_enc =
      time_child({"openssl", "base64", "-e", "-in", raw_path, "-out", "/dev/null"}, "/dev/null");
  const auto openssl_dec =
      time_child({"openssl", "base64", "-d", "-in", b64_path, "-out", "/dev/null"}, "/dev/null");

  std::printf("\n64 MiB buffer, best of %d; MB/s = 10^6 raw bytes per second; "
              "openssl includes process start and file reading\n",
              kRounds);
  orlix::bench::print_load();
  std::printf("%-56s %10s %13s %13s\n", "", "ours MB/s", "openssl MB/s", "ours/openssl");
  print_row("sha256", sha_s, openssl_sha);
  print_row("base64 encode, fresh result (what a read returns)", enc_fresh_s, openssl_enc);
  print_row("  256 KiB chunks, each a fresh text (a files read)", enc_chunks_s, openssl_enc);
  print_row("  into a kept string (reused memory: no read does this)", enc_kept_s, openssl_enc);
  print_row("base64 decode, fresh result", dec_fresh_s, openssl_dec);
  print_row("  256 KiB chunks into a kept buffer (a save)", dec_chunks_s, openssl_dec);
  print_row("  into a kept string (reused memory)", dec_kept_s, openssl_dec);
  if (openssl_sha && !digests_agree) std::printf("WARNING: openssl printed a different digest\n");

  unlink(raw_path.c_str());
  unlink(b64_path.c_str());
  unlink(out_path.c_str());

  // A whole worksheet's read in an opened folder codes up to 25 MiB into
  // one fresh text; a result over the allocator's largest reuse size (32
  // MiB) is always new memory, so 25 MiB costs more per byte than 16.
  std::printf("\nbase64 encode, fresh result, by size (best of %d)\n", kRounds);
  for (const std::size_t mib : {1u, 16u, 25u}) {
    const std::string_view part = std::string_view(data).substr(0, mib << 20);
    const double s = best_seconds([&] { benchmark::DoNotOptimize(base64_encode(part)); });
    std::printf("%4zu MiB %10.1f MB/s\n", mib, static_cast<double>(part.size()) / 1e6 / s);
  }
  orlix::bench::print_load();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool openssl_only = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--openssl_only") {
      openssl_only = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!openssl_only) {
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  return compare_with_openssl();
}
