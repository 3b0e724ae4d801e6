/*
 * Real time comes from std::chrono for wall time and sleeping, and from clock_gettime for awake
 * time, all behind one function-local static object.
 */
#include "core/base/clock.hpp"

#include <time.h>

#include <chrono>
#include <thread>

#include "core/base/error.hpp"

namespace orlix::base {
namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t wall_ms() const override {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  }

  std::uint64_t awake_ms() const override {
    // CLOCK_MONOTONIC stops while suspended (CLOCK_BOOTTIME would not).
    timespec now{};
    // A failed read aborts, so the zeroed timespec is never returned as a time.
    ORLIX_ASSERT(clock_gettime(CLOCK_MONOTONIC, &now) == 0);
    // Each part is cut down to whole milliseconds: 5 s and 1'999'999 ns give 5001.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
  }

  void sleep_ms(std::uint64_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace orlix::base
