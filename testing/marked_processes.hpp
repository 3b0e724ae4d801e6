#pragma once
// The processes that carry a marker in their environment, for tests that
// check nothing a program started is left: a test gives the processes it
// starts a variable of its own (say ORLIX_TEST_MARK=<its temporary
// folder>), which every process below them inherits, and counts them by
// reading /proc/<pid>/environ. A process that has ended (a zombie) has no
// environment left and is not counted.
//
// Usage:
//   const std::string mark = "ORLIX_TEST_MARK=" + dir.path();
//   ... start processes with it ...
//   EXPECT_TRUE(orlix::testing::marked_count_reaches(mark, 0, std::chrono::seconds(5)));

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

namespace orlix::testing {

inline int marked_process_count(std::string_view mark) {
  int count = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    const std::string environ((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < environ.size();) {
      const std::size_t end = std::min(environ.find('\0', at), environ.size());
      if (std::string_view(environ).substr(at, end - at) == mark) {
        ++count;
        break;
      }
      at = end + 1;
    }
  }
  return count;
}

// Whether the count comes to `want` within `limit`, looking every 10 ms.
inline bool marked_count_reaches(std::string_view mark, int want, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (marked_process_count(mark) == want) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace orlix::testing
