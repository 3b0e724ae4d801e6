/*
 * Waits on pipes with poll, moves bytes through them and carries the wake flag in an eventfd. Both
 * wait functions share one helper that watches the pipe and the flag together, and the read and
 * write helpers each do a single transfer, so callers loop and wait between them. Reading two
 * outputs to their end has a poll loop of its own, with no time limit and no wake flag.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/pipe_io.hpp"

namespace orlix::platform {
namespace {

// A negative count would make poll wait for ever, so it becomes 0. The upper bound, about 12 days,
// keeps a long 64-bit count from overflowing the int.
int poll_timeout(std::chrono::milliseconds timeout) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 1 << 30));
}

OsResult<WaitResult> wait_for(int fd, short events, std::chrono::milliseconds timeout, const WakeEvent* wake) {
  std::array<pollfd, 2> watched = {{{.fd = fd, .events = events, .revents = 0},
                                    {.fd = wake ? wake->native_handle() : -1, .events = POLLIN, .revents = 0}}};
  const nfds_t count = wake ? 2 : 1;
  // EINTR restarts with the whole timeout: a signal is rare here, and the
  // callers bound their waits by a deadline of their own.
  for (;;) {
    const int ready = ::poll(watched.data(), count, poll_timeout(timeout));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail_os(errno, "cannot wait for a pipe");
    // Looked at before the pipe's own result, so a set flag wins even when bytes are waiting.
    if (wake && (watched[1].revents & POLLIN) != 0) return WaitResult::woken;
    // Ready covers hang-up and error too, which poll reports unasked; the read or write that
    // follows tells them apart.
    return ready == 0 ? WaitResult::timed_out : WaitResult::ready;
  }
}

}  // namespace

OsResult<WakeEvent> WakeEvent::create() {
  // Non-blocking, so that clear() on a flag that is not set returns at once instead of waiting for
  // a signal.
  UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) return fail_os(errno, "cannot create an event");
  return WakeEvent(std::move(fd));
}

void WakeEvent::signal() const {
  const std::uint64_t one = 1;
  // Only an overflowing counter fails, and a set flag stays set then.
  (void)!::write(fd_.get(), &one, sizeof one);
}

// One read takes the counter back to zero however many signals were added to it.
void WakeEvent::clear() const {
  std::uint64_t value = 0;
  (void)!::read(fd_.get(), &value, sizeof value);
}

// Polls rather than reads, because a read would take the flag down.
bool WakeEvent::is_set() const {
  pollfd p{.fd = fd_.get(), .events = POLLIN, .revents = 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

OsResult<WaitResult> wait_readable(int fd, std::chrono::milliseconds timeout, const WakeEvent* wake) {
  return wait_for(fd, POLLIN, timeout, wake);
}

OsResult<WaitResult> wait_writable(int fd, std::chrono::milliseconds timeout, const WakeEvent* wake) {
  return wait_for(fd, POLLOUT, timeout, wake);
}

// The buffer must not be empty: a read of no bytes also returns 0, which callers take for the end.
OsResult<std::size_t> read_some(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail_os(errno, "cannot read from a pipe");
  }
}

// May take only part of the bytes; the caller goes on from the returned count.
OsResult<std::size_t> write_some(int fd, std::string_view bytes) {
  for (;;) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno != EINTR) return fail_os(errno, "cannot write to a pipe");
  }
}

OsResult<BothOutputs> read_both_to_end(int first, int second, std::size_t keep_bytes) {
  BothOutputs out;
  std::array<std::string*, 2> kept = {&out.first, &out.second};
  std::array<pollfd, 2> open = {
      {{.fd = first, .events = POLLIN, .revents = 0}, {.fd = second, .events = POLLIN, .revents = 0}}};
  std::array<char, 65536> buffer;
  // A stream that has ended gets a negative number, which poll passes over.
  while (open[0].fd >= 0 || open[1].fd >= 0) {
    if (::poll(open.data(), open.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return fail_os(errno, "cannot wait for a child's output");
    }
    for (std::size_t i = 0; i < open.size(); ++i) {
      // Any event leads to a read, not just POLLIN: a writer that closes without leaving bytes may
      // show up as a hang-up alone.
      if (open[i].fd < 0 || open[i].revents == 0) continue;
      ORLIX_TRY(const std::size_t n, read_some(open[i].fd, buffer));
      if (n == 0) {
        open[i].fd = -1;
        continue;
      }
      // With keep_bytes 100 and 60 already kept, room is 40, and the rest of the piece is dropped.
      // Once room is 0 the reads go on, so the child never blocks on a full pipe.
      const std::size_t room = keep_bytes - std::min(keep_bytes, kept[i]->size());
      kept[i]->append(buffer.data(), std::min(n, room));
    }
  }
  return out;
}

}  // namespace orlix::platform
