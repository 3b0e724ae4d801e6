/*
 * Folds the seconds and nanoseconds of one clock reading into whole milliseconds, rounding down: 2
 * s and 1,999,999 ns give 2001.
 */
#include <time.h>

#include <cerrno>

#include "platform/awake_time.hpp"

namespace orlix::platform {

OsResult<std::uint64_t> read_awake_ms() {
  timespec now{};
  if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return fail_os(errno, "cannot read the awake-time clock");
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

}  // namespace orlix::platform
