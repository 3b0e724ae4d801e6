// The cost of checking a 128 MiB tool file, most of it Base64 and
// gzip-Base64 payloads, against the floor of the work nobody can skip:
// hashing the page, Base64-decoding the payloads, inflating the gzip ones
// and hashing their data, with the same libraries (our Base64, zlib,
// OpenSSL SHA-256) in the same run.
//
//   BM_TokenizeToolPage     tokenizer throughput with the inventory's sink
//   BM_VerifyToolVersusFloor  the whole check (container + inventory) and
//                           the floor, timed alternately in each iteration;
//                           counters verify_s, floor_s and ratio (target:
//                           ratio <= 1.5)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/base/base64.hpp"
#include "core/base/sha256.hpp"
#include "core/html/tokenizer.hpp"
#include "core/tool/container.hpp"
#include "core/tool/inventory.hpp"
#include "core/tool/page_sink.hpp"
#include "core/tool/testing/tool_fixtures.hpp"

namespace {

using namespace orlix;
using namespace orlix::tool;

// Text-like data that compresses about 3:1, and random data that does not
// compress at all: the two kinds a tool carries (engine sources, wasm and
// images).
std::string text_like(std::size_t n, std::uint32_t seed) {
  static constexpr const char* kWords[] = {"beam ", "load ", "moment ", "shear ", "sympy ",
                                           "numpy.", "def ", "return ", "(x, y)", "\n    ",
                                           "0.25", " = ", "import ", "class ", "self."};
  std::string out;
  out.reserve(n);
  std::uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1664525u + 1013904223u;
    out += kWords[(x >> 16) % std::size(kWords)];
    if ((x & 0xFF) == 0) out += std::to_string(x);
  }
  out.resize(n);
  return out;
}

std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  std::uint64_t x = seed | 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 32);
  }
  return out;
}

struct BenchTool {
  std::string file;
  std::vector<Compatibility> rows;
  std::vector<std::pair<std::string, bool>> payload_texts;  // Base64 text, gzip
};

const BenchTool& bench_tool() {
  static const BenchTool tool = [] {
    testing::ToolPageSpec spec;
    // 4 gzip payloads of 24 MiB of text each, then 6 plain payloads of
    // random bytes that fill the page to about 127.5 MiB.
    std::size_t gzip_text_bytes = 0;
    for (int i = 0; i < 4; ++i) {
      spec.payloads.push_back({.name = "engine/src" + std::to_string(i),
                               .data = text_like(24 << 20, 11 + i),
                               .gzip = true});
      const std::size_t compressed = testing::gzip_bytes(spec.payloads.back().data).size();
      gzip_text_bytes += base::base64_encoded_size(compressed);
    }
    const std::size_t target = (127 << 20) + (1 << 19);
    const std::size_t plain_text_each = (target - gzip_text_bytes - (64 << 10)) / 6;
    for (int i = 0; i < 6; ++i) {
      spec.payloads.push_back({.name = "wasm/part" + std::to_string(i),
                               .data = random_bytes(plain_text_each / 4 * 3, 7 + i)});
    }
    spec.body = "<div id=\"app\"><h1>Beam check</h1><p>Loading&hellip;</p></div>\n";
    BenchTool out;
    const testing::ToolPage page = testing::make_tool_page(spec);
    out.file = testing::make_container(page);
    out.rows = testing::compatible_rows(page);
    for (const testing::PagePayload& p : spec.payloads) {
      out.payload_texts.emplace_back(testing::payload_text(p.data, p.gzip), p.gzip);
    }
    std::fprintf(stderr, "tool file: %.1f MiB\n", static_cast<double>(out.file.size()) / (1 << 20));
    return out;
  }();
  return tool;
}

void BM_TokenizeToolPage(benchmark::State& state) {
  const BenchTool& tool = bench_tool();
  const auto container = read_tool_container(tool.file, tool.rows);
  if (!container) {
    state.SkipWithError("the bench tool is refused");
    return;
  }
  const std::string_view page = container->page;
  for (auto _ : state) {
    ToolPageSink sink(page);
    html::Tokenizer tokenizer(sink);
    for (std::size_t at = 0; at < page.size(); at += kPagePieceBytes) {
      tokenizer.feed(page.substr(at, kPagePieceBytes));
    }
    tokenizer.finish();
    benchmark::DoNotOptimize(sink.scripts.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TokenizeToolPage)->Unit(benchmark::kMillisecond)->Iterations(3);

// What any checker must do: hash the page; decode every payload; inflate
// the gzip ones; hash every payload's data. Done the cheapest way these
// libraries allow: streamed through small reused buffers, so no fresh
// memory is touched.
void floor_work(const BenchTool& tool, std::string_view page) {
  benchmark::DoNotOptimize(base::sha256(page));
  std::string decoded;
  std::string inflated(256 << 10, '\0');
  for (const auto& [text, gzip] : tool.payload_texts) {
    base::Base64Decoder decoder;
    base::Sha256 digest;
    z_stream z{};
    if (gzip) inflateInit2(&z, 16 + MAX_WBITS);
    for (std::size_t at = 0; at < text.size(); at += 256 << 10) {
      decoded.clear();
      decoder.feed(std::string_view(text).substr(at, 256 << 10), decoded);
      if (!gzip) {
        digest.update(decoded);
        continue;
      }
      z.next_in = reinterpret_cast<Bytef*>(decoded.data());
      z.avail_in = static_cast<uInt>(decoded.size());
      while (z.avail_in > 0) {
        z.next_out = reinterpret_cast<Bytef*>(inflated.data());
        z.avail_out = static_cast<uInt>(inflated.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        digest.update(std::string_view(inflated).substr(0, inflated.size() - z.avail_out));
        if (rc != Z_OK) break;
      }
    }
    if (gzip) inflateEnd(&z);
    benchmark::DoNotOptimize(digest.finish());
  }
}

void BM_VerifyToolVersusFloor(benchmark::State& state) {
  const BenchTool& tool = bench_tool();
  using Clock = std::chrono::steady_clock;
  double verify_s = 0;
  double floor_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const auto container = read_tool_container(tool.file, tool.rows);
    const ToolError verdict =
        container ? inventory_tool_html(*container) : container.error();
    const auto t1 = Clock::now();
    if (verdict != ToolError::Accepted) {
      state.SkipWithError("the bench tool is refused");
      return;
    }
    floor_work(tool, container->page);
    const auto t2 = Clock::now();
    verify_s += std::chrono::duration<double>(t1 - t0).count();
    floor_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["verify_s"] = verify_s / n;
  state.counters["floor_s"] = floor_s / n;
  state.counters["ratio"] = verify_s / floor_s;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tool.file.size()));
}
BENCHMARK(BM_VerifyToolVersusFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
