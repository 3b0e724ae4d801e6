#pragma once
// The processes below one process, read from /proc/<pid>/task/<tid>/children
// (every thread's list: a child belongs to the thread that started it).
//   - descendants_of lists parents before their children. A process that
//     ends or is re-parented meanwhile may be missed or listed once too
//     often; callers that act on the list list again until it is stable.
//   - is_below: whether `pid` has `ancestor` among its parents now.
// Errors: OsError; ESRCH when `pid` itself is gone.
// Thread: any.
//
// Usage:
//   ORLIX_TRY(std::vector<int> below, descendants_of(host_pid));

#include <vector>

#include "platform/os_error.hpp"

namespace orlix::platform {

std::vector<int> children_of(int pid);

std::vector<int> descendants_of(int pid);

OsResult<bool> is_below(int pid, int ancestor);

}  // namespace orlix::platform
