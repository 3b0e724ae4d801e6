#pragma once
// What the scaling tables share: a path timed against its floor at several
// sizes, the two run in turn so a change in the machine's load falls on
// both, each figure the median of its runs, and the load average written
// beside the table (other work on the machine moves every figure).
//   interleaved(runs, work, floor): runs of work() and floor() alternately;
//     the median milliseconds of each.
//   print_load(): the machine's 1- and 5-minute load averages and its
//     processor count, on one line.
//   print_scaling_header(unit) / print_scaling_row(size, unit_count, pair):
//     one row per size: time, floor, ratio, and the time and floor per
//     unit (per MiB, per 1,000 entries...), so linear growth shows as a
//     steady last column.
//
// Usage:
//   print_load();
//   print_scaling_header("MiB");
//   for (std::size_t mib : {1, 16, 25}) print_scaling_row(label, mib, interleaved(runs, read, floor));

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_table.hpp"

namespace orlix::bench {

struct TimedPair {
  double ms = 0;
  double floor_ms = 0;
};

template <class Work, class Floor>
TimedPair interleaved(int runs, Work work, Floor floor) {
  std::vector<double> times;
  std::vector<double> floors;
  for (int i = 0; i < runs; ++i) {
    floors.push_back(best_ms(1, floor));
    times.push_back(best_ms(1, work));
  }
  return {median(times), median(floors)};
}

inline void print_load() {
  double one = 0;
  double five = 0;
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf %lf", &one, &five) != 2) one = five = -1;
    std::fclose(file);
  }
  std::printf("load average %.2f (1 min), %.2f (5 min) on %u processors\n", one, five,
              std::thread::hardware_concurrency());
}

inline void print_scaling_header(const char* unit) {
  std::printf("%-28s %10s %10s %7s %12s %12s\n", "", "ms", "floor ms", "ratio",
              (std::string("ms/") + unit).c_str(), (std::string("floor/") + unit).c_str());
}

inline void print_scaling_row(const std::string& label, double units, const TimedPair& pair) {
  std::printf("%-28s %10.2f %10.2f %7.2f %12.4f %12.4f\n", label.c_str(), pair.ms, pair.floor_ms,
              pair.ms / pair.floor_ms, pair.ms / units, pair.floor_ms / units);
}

}  // namespace orlix::bench
