#include <poll.h>
#include <signal.h>

#include <cerrno>

#include "platform/pidfd_compat_posix.hpp"
#include "platform/process_handle.hpp"
#include "platform/procfs.hpp"

namespace orlix::platform {

OsResult<ProcessHandle> ProcessHandle::open(int pid) {
  const std::string what = "cannot open process " + std::to_string(pid);
  if (pid <= 0) return fail_os(ESRCH, what);
  // pidfd_open descriptors are close-on-exec by definition.
  UniqueFd pidfd(::pidfd_open(pid, 0));
  if (!pidfd) return fail_os(errno, what);
  auto status = read_process_status(pid);
  if (!status) return fail_os(status.error().code, what);
  if (status->is_ended()) return fail_os(ESRCH, what);
  ProcessHandle handle(std::move(pidfd), ProcessIdentity{pid, status->start_time});
  // The process read above may already be another one that took the id
  // after ours ended; ours then shows as exited here.
  auto exited = handle.has_exited();
  if (!exited) return fail_os(exited.error().code, what);
  if (*exited) return fail_os(ESRCH, what);
  return handle;
}

OsResult<bool> ProcessHandle::has_exited() const {
  pollfd p{.fd = pidfd_.get(), .events = POLLIN, .revents = 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail_os(errno, "cannot watch process " + std::to_string(identity_.pid));
  return n > 0;
}

OsResult<void> ProcessHandle::kill() const {
  if (::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
    return fail_os(errno, "cannot kill process " + std::to_string(identity_.pid));
  }
  return {};
}

}  // namespace orlix::platform
