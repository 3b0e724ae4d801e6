#include "core/services/check_threads.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace orlix::services {

std::size_t check_thread_count() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxCheckThreads);
}

void run_on_threads(std::size_t count, const std::function<void()>& body) {
  std::vector<std::jthread> helpers;
  if (count > 1) helpers.reserve(count - 1);
  for (std::size_t i = 1; i < count; ++i) {
    try {
      helpers.emplace_back(body);
    } catch (const std::system_error&) {
      // The only way std::thread reports that no thread could be made; the
      // threads already running and this one share the work out.
      break;
    }
  }
  body();
  // The jthreads join as they go.
}

}  // namespace orlix::services
