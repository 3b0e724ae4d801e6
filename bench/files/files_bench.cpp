// A 25 MiB worksheet read through desktop_files requests (256 KiB chunks,
// Base64, the identity checks around every chunk) and saved back (chunks
// decoded into the staged file, then the commit with its four hashes of the
// old content, the recovery copy and the rename), each timed against the
// floor of doing only the unavoidable work in-process: reading the same
// bytes, Base64-coding them in the same chunks and hashing them once.
//
//   orlix_files_bench                  Google Benchmark rows, then the table
//   orlix_files_bench --table_only     only the side-by-side table

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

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
std::size_t floor_work(const std::string& path) {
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

void BM_FloorReadEncodeHash(benchmark::State& s) {
  Sheet sheet(content());
  for (auto _ : s) benchmark::DoNotOptimize(floor_work(sheet.path));
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kSheetBytes));
}
BENCHMARK(BM_FloorReadEncodeHash)->Unit(benchmark::kMillisecond)->MinTime(2);

template <class Work>
double best_ms(int runs, Work work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

void print_table() {
  Sheet sheet(content());
  const double floor = best_ms(7, [&] { benchmark::DoNotOptimize(floor_work(sheet.path)); });
  const double read = best_ms(7, [&] { benchmark::DoNotOptimize(sheet.read_all()); });
  const double save = best_ms(7, [&] { sheet.save_all(content()); });
  const double mib = static_cast<double>(kSheetBytes) / (1024.0 * 1024.0);
  std::printf("\n25 MiB worksheet, best of 7 runs\n");
  std::printf("%-44s %10s %10s %8s\n", "", "ms", "MiB/s", "x floor");
  std::printf("%-44s %10.1f %10.1f %8.2f\n", "floor: read + Base64 + SHA-256 in-process", floor, mib / floor * 1000,
              1.0);
  std::printf("%-44s %10.1f %10.1f %8.2f\n", "read through read_chunk requests", read, mib / read * 1000,
              read / floor);
  std::printf("%-44s %10.1f %10.1f %8.2f\n", "save through begin/write_chunk/commit", save, mib / save * 1000,
              save / floor);
}

}  // namespace

int main(int argc, char** argv) {
  bool table_only = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--table_only") == 0) {
      table_only = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!table_only) {
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  print_table();
  return 0;
}
