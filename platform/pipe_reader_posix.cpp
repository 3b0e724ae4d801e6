/*
 * Moves bytes from a descriptor to a sink callback on a background thread, until the stream ends,
 * a call fails, the sink returns false or a stop is asked for. start() builds a State on the heap
 * and launches run() on it. Each pass of run() polls the data descriptor beside an eventfd, which
 * stop() writes to before it joins. The options must be complete before the thread starts, because
 * run() reads them without a lock.
 */
#include "platform/pipe_reader.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace orlix::platform {

struct PipeReader::State {
  UniqueFd fd;
  UniqueFd wake;
  PipeReaderOptions options;
  std::thread thread;

  void run() {
    ::pthread_setname_np(::pthread_self(), options.name.substr(0, 15).c_str());
    std::vector<char> buffer(options.buffer_bytes);
    for (;;) {
      pollfd fds[2] = {{fd.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        options.sink({.kind = PipeRead::Kind::error, .bytes = {}, .error = os_error(errno, "cannot wait for output")});
        return;
      }
      // Checked before the read, so a stop wins over waiting data: unread bytes are dropped and
      // the sink gets no closing call.
      if (fds[1].revents != 0) return;
      const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        options.sink({.kind = PipeRead::Kind::error, .bytes = {}, .error = os_error(errno, "cannot read output")});
        return;
      }
      if (n == 0) {
        options.sink({.kind = PipeRead::Kind::end, .bytes = {}, .error = std::nullopt});
        return;
      }
      const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
      // The piece points into the buffer that the next read overwrites, so a sink must copy what
      // it keeps.
      if (!options.sink({.kind = PipeRead::Kind::bytes, .bytes = piece, .error = std::nullopt})) return;
    }
  }
};

OsResult<std::unique_ptr<PipeReader>> PipeReader::start(UniqueFd fd, PipeReaderOptions options) {
  auto state = std::make_unique<State>();
  state->fd = std::move(fd);
  state->wake.reset(::eventfd(0, EFD_CLOEXEC));
  if (!state->wake) return fail_os(errno, "cannot start a reader");
  state->options = std::move(options);
  // A read into an empty buffer returns 0, which run() would report as the end of the stream.
  if (state->options.buffer_bytes == 0) state->options.buffer_bytes = 1;
  try {
    state->thread = std::thread([raw = state.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return fail_os(e.code().value(), "cannot start a reader thread");
  }
  return std::unique_ptr<PipeReader>(new PipeReader(std::move(state)));
}

PipeReader::PipeReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

PipeReader::~PipeReader() { stop(); }

void PipeReader::stop() {
  if (!state_->thread.joinable()) return;
  const std::uint64_t one = 1;
  (void)!::write(state_->wake.get(), &one, sizeof one);
  state_->thread.join();
  // Closed only after the join, so the thread never polls a number that was closed or reused.
  state_->fd.reset();
}

}  // namespace orlix::platform
