#pragma once
// Whether a process still runs, for tests that check a worker or a
// grandchild is gone: its pidfd is not readable yet. A pid that no longer
// names a process counts as gone.
//
// Usage:
//   EXPECT_FALSE(orlix::testing::process_alive(worker_pid));

#include <poll.h>

#include "platform/pidfd_compat_posix.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::testing {

inline bool process_alive(int pid) {
  platform::UniqueFd pidfd(::pidfd_open(pid, 0));
  if (!pidfd) return false;
  pollfd p{pidfd.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

}  // namespace orlix::testing
