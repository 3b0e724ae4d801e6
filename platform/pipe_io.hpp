#pragma once
// Pipes to a child, read and written without waiting longer than the caller
// allows, and a flag another thread sets to cut any such wait short.
//   - WakeEvent: set by signal(), until clear(); while set, every wait that
//     watches it returns `woken` at once. An eventfd on Linux.
//   - wait_readable / wait_writable: `ready` once the descriptor has bytes
//     to read, its end or an error (readable), or room (writable);
//     `timed_out` when the timeout passes first (0 polls once); `woken`
//     when the wake event is set, which wins over a ready descriptor.
//   - read_some: one read; 0 is the end of the stream. EINTR is retried.
//   - write_some: one write to a descriptor made non-blocking
//     (set_non_blocking, worker_pipe.hpp); 0 when the pipe is full. A reader that has gone gives EPIPE (SIGPIPE
//     ignored).
//   - read_both_to_end: reads two streams side by side until both end, so a
//     child that fills one while we wait on the other cannot stall; keeps
//     the first keep_bytes of each and reads and drops the rest.
// Errors: OsError with the errno.
// Thread: a WakeEvent from any thread; one reader or writer per descriptor.
//
// Usage:
//   ORLIX_TRY(WakeEvent stop, WakeEvent::create());
//   ORLIX_TRY(WaitResult r, wait_readable(fd, std::chrono::milliseconds(500), &stop));
//   if (r == WaitResult::ready) { ORLIX_TRY(std::size_t n, read_some(fd, buffer)); }
//   // elsewhere: stop.signal();

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::platform {

class WakeEvent {
 public:
  static OsResult<WakeEvent> create();

  WakeEvent(WakeEvent&&) noexcept = default;
  WakeEvent& operator=(WakeEvent&&) noexcept = default;

  void signal() const;
  void clear() const;
  bool is_set() const;
  int native_handle() const { return fd_.get(); }

 private:
  explicit WakeEvent(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

enum class WaitResult { ready, timed_out, woken };

OsResult<WaitResult> wait_readable(int fd, std::chrono::milliseconds timeout, const WakeEvent* wake);
OsResult<WaitResult> wait_writable(int fd, std::chrono::milliseconds timeout, const WakeEvent* wake);

OsResult<std::size_t> read_some(int fd, std::span<char> buffer);

OsResult<std::size_t> write_some(int fd, std::string_view bytes);

struct BothOutputs {
  std::string first;
  std::string second;
};

OsResult<BothOutputs> read_both_to_end(int first, int second, std::size_t keep_bytes);

}  // namespace orlix::platform
