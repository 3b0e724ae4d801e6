// From spawn to the first painted pixel of a 1 MiB tool: the program's test
// build started with the tool file only (its launcher, a viewer in its job
// with its checks, the locked-down web view), against a bare WebKitGTK
// window showing the same page from a custom scheme. Both pages run the same
// runner module, which paints the root element; both are timed until the
// centre pixel of their window has that colour, read through X11 after each
// damage event. The bare window runs twice a round: cold, with empty caches
// of its own (what every viewer does: its profile, Mesa's shader cache
// included, is new each time), which is the floor; and warm, with the
// account's caches, which no viewer ever uses. The three are run in rounds,
// each in turn first, so that a machine whose speed drifts slows all alike;
// after the runs it prints the median of each and the medians of the
// rounds' ratios program / cold and program / warm. All run on a private
// Xvfb of the benchmark's own. --runs=N runs N pairs (11 without).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_table.hpp"
#include "core/tool/testing/tool_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "testing/x11/private_x_server.hpp"
#include "testing/x11/x11_session.hpp"
#include "tests/program/tool_program.hpp"

namespace {

using namespace std::chrono_literals;
using orlix::bench::median;
using orlix::testing::ToolProgramHome;
using orlix::testing::X11Session;

namespace fixtures = orlix::tool::testing;

constexpr std::size_t kToolBytes = 1 << 20;
const std::string kToolWindow = "Beam check \xE2\x80\x94 Orlix tool";
const std::string kBareWindow = "Bare tool page";

// The tool page, padded so that the whole tool file is 1 MiB.
const fixtures::ToolPage& page() {
  static const fixtures::ToolPage built = [] {
    const std::size_t base = fixtures::make_container(fixtures::make_acting_tool_page(1)).size();
    return fixtures::make_acting_tool_page(kToolBytes - base + 1);
  }();
  return built;
}

struct Bench {
  orlix::testing::PrivateXServer server;
  ToolProgramHome home{ORLIX_TOOL_TEST_BUILD, ORLIX_TEST_MESSAGE_TEXT_MODULE, server.display().value_or("")};
  X11Session x{server.display().value_or(":none")};
  std::string tool = home.write_tool("beam.orlixtool", fixtures::make_container(page()));
  std::string html = home.write_tool("tool.html", page().html);
};

// Made on first use; ended by main, so that its Xvfb goes with the run.
std::unique_ptr<Bench>& bench_slot() {
  static std::unique_ptr<Bench> slot;
  return slot;
}

Bench& bench() {
  if (!bench_slot()) bench_slot() = std::make_unique<Bench>();
  return *bench_slot();
}

// Seconds from the start to the first paint of the window named `title`,
// or a negative value when it never painted. The window is closed after.
double first_paint_seconds(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& title) {
  Bench& b = bench();
  const auto colour = *orlix::testing::parse_rgb(fixtures::kActingRunnerColour);
  const auto begin = std::chrono::steady_clock::now();
  auto started = b.home.start_other(program, arguments);
  if (!started) return -1;
  auto window = b.x.wait_for_window(title, 60s);
  auto size = window ? b.x.size(*window) : std::nullopt;
  const bool seen = size && b.x.wait_for_pixel(*window, size->first / 2, size->second / 2, colour, 60s);
  const auto end = std::chrono::steady_clock::now();
  if (window) (void)b.x.send_delete(*window);
  (void)started->wait_for(60s);
  return seen ? std::chrono::duration<double>(end - begin).count() : -1;
}

struct Pairs {
  std::vector<double> program;
  std::vector<double> cold;
  std::vector<double> warm;
  std::vector<double> ratio;
  std::vector<double> warm_ratio;
};

Pairs& pairs() {
  static Pairs all;
  return all;
}

void BM_ProgramAgainstBareFirstPaint(benchmark::State& state) {
  if (!bench().x.connected()) {
    state.SkipWithError("Xvfb did not start, or has no XTest or XDamage");
    return;
  }
  int first = 0;
  for (auto _ : state) {
    double program = -1;
    double cold = -1;
    double warm = -1;
    for (int turn = 0; turn < 3; ++turn) {
      switch ((first + turn) % 3) {
        case 0: program = first_paint_seconds(ORLIX_TOOL_TEST_BUILD, {bench().tool}, kToolWindow); break;
        case 1: {
          orlix::testing::TempFolder caches;
          cold = first_paint_seconds(ORLIX_BARE_SCHEME_WEBVIEW, {bench().html, kBareWindow, caches.path()},
                                     kBareWindow);
          break;
        }
        case 2:
          warm = first_paint_seconds(ORLIX_BARE_SCHEME_WEBVIEW, {bench().html, kBareWindow}, kBareWindow);
          break;
      }
    }
    first = (first + 1) % 3;
    if (program < 0 || cold < 0 || warm < 0) {
      state.SkipWithError("a window never painted");
      return;
    }
    state.SetIterationTime(program);
    pairs().program.push_back(program);
    pairs().cold.push_back(cold);
    pairs().warm.push_back(warm);
    pairs().ratio.push_back(program / cold);
    pairs().warm_ratio.push_back(program / warm);
  }
}

// Rounds to run: 11 unless --runs=N asks for more (a loaded machine needs
// many to show a median that holds).
int take_runs_argument(int& argc, char** argv) {
  constexpr std::string_view kFlag = "--runs=";
  int runs = 11;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(kFlag)) {
      const int asked = std::atoi(argv[i] + kFlag.size());
      if (asked > 0) runs = asked;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return runs;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = take_runs_argument(argc, argv);
  benchmark::RegisterBenchmark("BM_ProgramAgainstBareFirstPaint", BM_ProgramAgainstBareFirstPaint)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(runs);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_slot().reset();
  const Pairs& all = pairs();
  if (!all.ratio.empty()) {
    std::printf(
        "first paint of a 1 MiB tool, median of %zu interleaved rounds: program %.0f ms, bare web view with "
        "empty caches %.0f ms (the floor), with the account's warm caches %.0f ms\n"
        "ratio program / floor %.2f (rounds from %.2f to %.2f); program / warm bare %.2f\n",
        all.ratio.size(), median(all.program) * 1000, median(all.cold) * 1000, median(all.warm) * 1000,
        median(all.ratio), *std::min_element(all.ratio.begin(), all.ratio.end()),
        *std::max_element(all.ratio.begin(), all.ratio.end()), median(all.warm_ratio));
  }
  return 0;
}
