#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "platform/loopback_listener.hpp"

namespace orlix::platform {
namespace {

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// Binding to port 0 lets the kernel choose a free port, so the real number is known only after
// getsockname has written it back into the same address. Each early return closes the socket
// through its UniqueFd.
OsResult<LoopbackListener> LoopbackListener::open() {
  // Non-blocking, so that accept4 returns EAGAIN instead of hanging when the client that woke the
  // poll has already gone.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return fail_os(errno, "cannot open a loopback listener");
  sockaddr_in address = loopback_address(0);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), SOMAXCONN) != 0) {
    return fail_os(errno, "cannot open a loopback listener");
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fail_os(errno, "cannot read the loopback listener's port");
  }
  return LoopbackListener(std::move(fd), ntohs(address.sin_port));
}

OsResult<UniqueFd> LoopbackListener::accept_within(std::chrono::milliseconds limit) {
  pollfd p{.fd = fd_.get(), .events = POLLIN, .revents = 0};
  const int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
  if (ready < 0) {
    // A signal ends the wait early and looks like a time-out, so an empty result does not prove
    // that the whole limit has passed.
    if (errno == EINTR) return UniqueFd();
    return fail_os(errno, "cannot wait for a loopback connection");
  }
  if (ready == 0) return UniqueFd();
  // The peer does not inherit the listener's non-blocking mode. It has to block for SO_SNDTIMEO to
  // have an effect in send_with_timeout.
  UniqueFd peer(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!peer) {
    // The client may have given up between the poll and the accept.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return UniqueFd();
    return fail_os(errno, "cannot accept a loopback connection");
  }
  return peer;
}

// The limit bounds each send call, not the whole transfer: every call that takes some bytes starts
// a new wait. A send that times out with nothing taken fails with EAGAIN, so a success means all
// bytes were handed to the kernel.
OsResult<std::size_t> send_with_timeout(int socket, std::string_view bytes, std::chrono::milliseconds limit) {
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(limit.count() / 1000);
  // The rest below a second, in microseconds: 1500 ms gives 1 s and 500000 us.
  timeout.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  if (::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
    return fail_os(errno, "cannot set a send time-out");
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into EPIPE here; without it SIGPIPE would by default end
    // the process.
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_os(errno, "cannot send on a loopback connection");
    }
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

OsResult<UniqueFd> connect_loopback(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail_os(errno, "cannot open a loopback connection");
  const sockaddr_in address = loopback_address(port);
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail_os(errno, "cannot connect to 127.0.0.1:" + std::to_string(port));
  return fd;
}

}  // namespace orlix::platform
