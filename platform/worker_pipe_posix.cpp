/*
 * Writes to a pipe under a deadline by trying the write first and polling only when the pipe is
 * full. The deadline holds only if the descriptor was made non-blocking beforehand; otherwise
 * write itself can wait.
 */
#include "platform/worker_pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orlix::platform {

bool set_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

OsResult<void> write_until(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return fail_os(errno, "cannot write to the pipe");
    // Rounding up turns 0.4 ms left into 1 ms, not 0, which would time out early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return fail_os(ETIMEDOUT, "cannot write to the pipe");
    pollfd p{fd, POLLOUT, 0};
    // Capped so the count fits poll's int; the loop waits again if time remains.
    const int wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30));
    if (::poll(&p, 1, wait_ms) < 0 && errno != EINTR) return fail_os(errno, "cannot wait for the pipe");
  }
  return {};
}

}  // namespace orlix::platform
