#pragma once
// What the benchmark programs here share: Google Benchmark's rows first,
// then a side-by-side table that the program prints itself from best-of-N
// timings (a ratio against a floor or a peer reads better there).
//   best_ms(runs, work): the shortest of `runs` timed calls of work(), in ms.
//   median(values): the middle of `values` (the mean of the middle two for an
//     even count), for rows whose runs vary too much for the best to speak.
//   load_average_text(): the machine's 1- and 5-minute load averages, as
//     /proc/loadavg gives them, for a table to print beside its figures.
//   run_bench_main(argc, argv, runs, print_table): "--table_only" leaves the
//     Google Benchmark rows out; "--runs=N" sets how many runs each table
//     row takes (default `runs`); every other argument goes to Google
//     Benchmark. Then print_table(runs); returns the exit code.
//
// Usage:
//   int main(int argc, char** argv) { return run_bench_main(argc, argv, 7, print_table); }

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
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

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
  if (values.size() % 2 == 1) return values[middle];
  const double upper = values[middle];
  const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2;
}

inline std::string load_average_text() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  std::string five;
  in >> one >> five;
  return one + " " + five;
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
