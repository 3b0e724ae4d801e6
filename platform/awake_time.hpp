#pragma once
// Awake time: milliseconds of CLOCK_MONOTONIC, which does not advance while
// the machine is suspended, so a deadline in awake time does not fire on
// resume. The read can fail (the clock may be missing in a sandbox), and
// callers decide what a failed read means.
// Errors: OsError from clock_gettime.
// Thread: any.
//
// Usage:
//   ORLIX_TRY(std::uint64_t now, read_awake_ms());
//   if (now >= deadline) expire();

#include <cstdint>

#include "platform/os_error.hpp"

namespace orlix::platform {

OsResult<std::uint64_t> read_awake_ms();

}  // namespace orlix::platform
