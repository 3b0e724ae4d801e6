#pragma once
// What the benchmark programs here share: Google Benchmark's rows first,
// then a side-by-side table that the program prints itself from best-of-N
// timings (a ratio against a floor or a peer reads better there).
//   best_ms(runs, work): the shortest of `runs` timed calls of work(), in ms.
//   run_bench_main(argc, argv, runs, print_table): "--table_only" leaves the
//     Google Benchmark rows out; "--runs=N" sets how many runs each table
//     row takes (default `runs`); every other argument goes to Google
//     Benchmark. Then print_table(runs); returns the exit code.
//
// Usage:
//   int main(int argc, char** argv) { return run_bench_main(argc, argv, 7, print_table); }

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <benchmark/benchmark.h>

namespace orlix::bench {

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

inline int run_bench_main(int argc, char** argv, int runs, const std::function<void(int runs)>& print_table) {
  bool table_only = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--table_only") == 0) {
      table_only = true;
    } else if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      runs = std::max(1, std::atoi(argv[i] + 7));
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
  print_table(runs);
  return 0;
}

}  // namespace orlix::bench
