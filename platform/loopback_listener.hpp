#pragma once
// LoopbackListener: a TCP listener on 127.0.0.1 at a port the system picks,
// reachable only from this machine.
//
// Guarantees:
//   - The listening socket and every accepted one are close-on-exec; the
//     listener is non-blocking, accepted sockets block.
//   - accept_within waits at most the given time for a connection and
//     answers an empty UniqueFd when none arrived.
//   - send_with_timeout gives up when the peer takes no data for the time-out
//     and never raises SIGPIPE.
// Errors: OsError.
// Thread: one thread at a time per listener.
//
// Usage:
//   ORLIX_TRY(LoopbackListener listener, LoopbackListener::open());
//   const std::uint16_t port = listener.port();
//   ORLIX_TRY(UniqueFd peer, listener.accept_within(std::chrono::milliseconds(20)));
//   if (peer) (void)send_with_timeout(peer.get(), reply, std::chrono::milliseconds(100));

#include <chrono>
#include <cstdint>
#include <string_view>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::platform {

class LoopbackListener {
 public:
  static OsResult<LoopbackListener> open();

  LoopbackListener(LoopbackListener&&) noexcept = default;
  LoopbackListener& operator=(LoopbackListener&&) noexcept = default;

  std::uint16_t port() const { return port_; }
  OsResult<UniqueFd> accept_within(std::chrono::milliseconds limit);
  void close() { fd_.reset(); }

 private:
  LoopbackListener(UniqueFd fd, std::uint16_t port) : fd_(std::move(fd)), port_(port) {}
  UniqueFd fd_;
  std::uint16_t port_;
};

OsResult<std::size_t> send_with_timeout(int socket, std::string_view bytes, std::chrono::milliseconds limit);

// A client connection to 127.0.0.1:port, blocking and close-on-exec.
OsResult<UniqueFd> connect_loopback(std::uint16_t port);

}  // namespace orlix::platform
