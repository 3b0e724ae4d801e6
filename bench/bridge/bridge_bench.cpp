// A tool call's round trip to the bridge (the request line written, the
// reply picked out of the output by id, parsed strictly and read into its
// outcome), against the floor of the same pipes doing nothing but carrying
// a line there and back: the fake sidecar's echo versus fake_cat, both
// started and read through the same BridgeProcess and line reader.
//
//   BM_ToolCallVersusPlainLine/<argument bytes>
//     counters call_us and floor_us (microseconds per round trip, timed
//     alternately in each iteration) and ratio = call_us / floor_us.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/mcp/bridge_client.hpp"
#include "core/mcp/line_reader.hpp"
#include "core/supervisor/bridge_process.hpp"

namespace {

using namespace orlix;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "orlix_bridge_bench: %s\n", what);
  std::exit(1);
}

// fake_cat behind the same process and reader the client uses.
class PlainLine {
 public:
  PlainLine() {
    auto outputs = process_.start({.program = ORLIX_FAKE_CAT, .job_host = ORLIX_JOB_HOST});
    if (!outputs) die("fake_cat did not start");
    reader_ =
        std::make_unique<mcp::LineReader>(std::make_unique<mcp::PipeSource>(std::move(outputs->out), nullptr));
  }
  void round_trip(const std::string& line) {
    if (!process_.write(line)) die("fake_cat took no line");
    if (reader_->next_line([] { return std::chrono::milliseconds(30'000); }).status != mcp::LineStatus::line) {
      die("fake_cat gave no line back");
    }
  }

 private:
  supervisor::BridgeProcess process_;
  std::unique_ptr<mcp::LineReader> reader_;
};

void BM_ToolCallVersusPlainLine(benchmark::State& state) {
  const mcp::Json arguments = {{"nodes", std::string(static_cast<std::size_t>(state.range(0)), '7')}};
  mcp::BridgeClient client({.program_version = "0.0.0"}, base::system_clock(), nullptr);
  if (!client.start({.program = ORLIX_FAKE_STAAD_BRIDGE,
                     .arguments = {"serve"},
                     .environment = {{"FAKE_BRIDGE_SCENARIO", "echo"}},
                     .job_host = ORLIX_JOB_HOST})) {
    die("the fake bridge did not start");
  }
  if (!client.ensure_initialized()) die("the fake bridge did not shake hands");
  PlainLine plain;
  const std::string line = mcp::message_line(mcp::tools_call_request(2, "echo", &arguments));

  double call_us = 0;
  double floor_us = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto outcome = client.call_tool("echo", &arguments);
    const auto t1 = Clock::now();
    plain.round_trip(line);
    const auto t2 = Clock::now();
    if (!outcome || !outcome->ok) die("the call did not come back");
    call_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
    floor_us += std::chrono::duration<double, std::micro>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["call_us"] = call_us / n;
  state.counters["floor_us"] = floor_us / n;
  state.counters["ratio"] = call_us / floor_us;
}
// The largest line stays below a pipe's capacity: fake_cat answers while it reads,
// so a longer line would fill both pipes before the floor reads its echo.
BENCHMARK(BM_ToolCallVersusPlainLine)->Arg(16)->Arg(4096)->Arg(60000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
