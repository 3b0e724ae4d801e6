#pragma once
// Processor affinity and nice value, which Linux keeps per thread.
//
// A CpuMask has bit n set for logical CPU n; CPUs 64 and above cannot be
// named (EOVERFLOW when a thread may run there).
//
// Process-wide forms, for processes other than the caller:
//   - read_process_affinity / read_process_nice: a process has a mask (a
//     nice value) only when every one of its threads has the same one;
//     otherwise the read fails with EDOM.
//   - install_process_affinity / install_process_nice: set every thread,
//     then list the threads again and set the new ones, until a pass finds
//     no new thread; four passes at most (EAGAIN after the fourth still found
//     new ones). install_process_nice only lowers priority: a thread already
//     at or above `nice` is left alone, which needs no privilege.
// Threads that end during a call are skipped; a process whose threads have
// all ended fails with ESRCH.
// Errors: OsError.
// Thread: any. tid 0 means the calling thread.
//
// Usage:
//   ORLIX_TRY(CpuMask mask, read_thread_affinity(0));
//   ORLIX_TRY_VOID(set_thread_affinity(0, mask & -mask));   // pin to one CPU
//   ORLIX_TRY_VOID(install_process_affinity(pid, browser_mask));

#include <cstdint>
#include <string>

#include "platform/os_error.hpp"

namespace orlix::platform {

using CpuMask = std::uint64_t;

int current_process_id();
int current_thread_id();
// Names the calling thread (at most 15 bytes are kept), for ps and debuggers.
void set_current_thread_name(const std::string& name);

OsResult<CpuMask> read_thread_affinity(int tid);
OsResult<void> set_thread_affinity(int tid, CpuMask mask);
OsResult<int> read_thread_nice(int tid);
OsResult<void> set_thread_nice(int tid, int nice);

OsResult<CpuMask> read_process_affinity(int pid);
OsResult<void> install_process_affinity(int pid, CpuMask mask);
// Takes every thread of `pid` that may run both inside and outside
// `allowed` back to its part inside; a thread wholly outside is left as it
// is, for the caller's check to find.
OsResult<void> narrow_widened_threads(int pid, CpuMask allowed);
OsResult<int> read_process_nice(int pid);
OsResult<void> install_process_nice(int pid, int nice);

}  // namespace orlix::platform
