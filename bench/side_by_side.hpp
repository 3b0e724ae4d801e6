#pragma once
// The frame of a benchmark program that ends in a side-by-side table of its
// work against a floor: best_ms times the fastest of `runs` runs of a piece
// of work (the least disturbed by the rest of the machine), and
// run_rows_then_table runs the Google Benchmark rows (unless --table_only)
// and then the table, with --runs=N (default 7) runs per row.
// Single-threaded; for bench programs only.
//
// Usage:
//   void print_table(int runs) { const double ms = best_ms(runs, [&] { work(); }); ... }
//   int main(int argc, char** argv) { return orlix::bench::run_rows_then_table(argc, argv, print_table); }

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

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

template <class Table>
int run_rows_then_table(int argc, char** argv, Table print_table) {
  bool table_only = false;
  int runs = 7;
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
