#pragma once
// ProcessHandle: one running process held through a process descriptor
// (pidfd), with the identity it had when it was opened.
//
// Guarantees:
//   - open() reads the process's status after taking the descriptor, so the
//     identity belongs to the process the descriptor holds: a pid reused in
//     between shows a later start time than a listing taken before, and the
//     caller's comparison catches it. A zombie cannot be opened (ESRCH).
//   - kill() signals through the descriptor, so it can never reach another
//     process that reused the id; a process that has ended counts as killed.
//   - The descriptor is close-on-exec: no child inherits it.
// Errors: OsError; ESRCH when the process is gone.
// Thread: const calls from any thread.
//
// Usage:
//   ORLIX_TRY(ProcessHandle process, ProcessHandle::open(pid));
//   if (process.identity() != listed) return;    // the pid was reused
//   ORLIX_TRY(bool ended, process.has_exited());
//   ORLIX_TRY_VOID(process.kill());

#include <compare>
#include <cstdint>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::platform {

// A process for as long as the machine runs: its id and its start time.
struct ProcessIdentity {
  int pid = 0;
  std::uint64_t start_time = 0;
  friend auto operator<=>(const ProcessIdentity&, const ProcessIdentity&) = default;
};

class ProcessHandle {
 public:
  static OsResult<ProcessHandle> open(int pid);

  ProcessHandle(ProcessHandle&&) noexcept = default;
  ProcessHandle& operator=(ProcessHandle&&) noexcept = default;

  int pid() const { return identity_.pid; }
  std::uint64_t start_time() const { return identity_.start_time; }
  const ProcessIdentity& identity() const { return identity_; }
  int fd() const { return pidfd_.get(); }

  // True once the process has ended (it may still wait to be reaped).
  OsResult<bool> has_exited() const;
  // SIGKILL; a process that has ended already counts as done.
  OsResult<void> kill() const;

 private:
  ProcessHandle(UniqueFd pidfd, ProcessIdentity identity)
      : pidfd_(std::move(pidfd)), identity_(identity) {}

  UniqueFd pidfd_;
  ProcessIdentity identity_;
};

}  // namespace orlix::platform
