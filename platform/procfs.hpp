#pragma once
// What /proc says about processes and threads, read without privileges.
//
// Guarantees:
//   - A process that does not exist (any more) fails with ESRCH, whatever
//     the file the kernel refused (ENOENT, ESRCH), so callers branch on one
//     number for "gone".
//   - parse_process_stat reads the command name up to the last ")", so a
//     program named "a) Z 1 (b" cannot shift the fields after it.
//   - start_time is field 22 of /proc/<pid>/stat: clock ticks after boot at
//     which the process started. With the pid it names one process for the
//     machine's uptime; a reused pid gets a later start time.
//   - Nothing is cached; every call reads the files again.
// Errors: OsError "<what>: <system text> (os error N)".
// Thread: any.
//
// Usage:
//   ORLIX_TRY(ProcessStatus status, read_process_status(pid));
//   if (status.is_ended()) ...                     // a zombie is no member
//   ORLIX_TRY(std::uint64_t pss, read_pss_bytes(pid));

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.hpp"

namespace orlix::platform {

struct ProcessStatus {
  char state = '?';  // R, S, D, Z, X, T, t, I, ...
  int parent = 0;
  int group = 0;     // process group id
  int session = 0;
  int threads = 0;
  int nice = 0;      // of the thread the file describes
  std::uint64_t start_time = 0;

  // A zombie or a dead task: it runs no code any more.
  bool is_ended() const { return state == 'Z' || state == 'X' || state == 'x'; }
};

// The fields of one /proc/<pid>/stat line; EINVAL when it does not parse.
OsResult<ProcessStatus> parse_process_stat(std::string_view line);

OsResult<ProcessStatus> read_process_status(int pid);

// Every process id /proc lists, ascending.
OsResult<std::vector<int>> list_process_ids();

// The thread ids of a process (/proc/<pid>/task), ascending.
OsResult<std::vector<int>> list_thread_ids(int pid);

// The last path component of /proc/<pid>/exe, without the " (deleted)" the
// kernel adds when the file was replaced. Kernel threads have none: ESRCH.
OsResult<std::string> read_executable_name(int pid);

// The proportional set size (Pss of /proc/<pid>/smaps_rollup) in bytes.
OsResult<std::uint64_t> read_pss_bytes(int pid);

// How long the main thread of a process has waited, runnable, for a
// processor (the second field of /proc/<pid>/schedstat), in nanoseconds.
OsResult<std::uint64_t> read_run_delay_ns(int pid);

// The calling process's file-creation mask (the Umask line of
// /proc/self/status), without changing it as umask() would.
OsResult<unsigned> read_umask();

}  // namespace orlix::platform
