/*
 * Listens on loopback and runs the handler on a new thread for each accepted connection. The
 * constructor has the socket listening before it starts the accept thread, so clients can connect
 * as soon as it returns. Shutdown goes through one eventfd, which the destructor writes and which
 * the accept loop and the handlers poll.
 */
#include "testing/net/loopback_acceptor.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process.hpp"

namespace orlix::testing {

LoopbackAcceptor::LoopbackAcceptor(Handler handler, std::uint16_t port) : handler_(std::move(handler)) {
  platform::ignore_sigpipe();
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (port != 0 && listen_fd_ >= 0) {
    // The server closes first, so a run just before leaves the fixed port in
    // TIME_WAIT; the next run still binds it.
    const int on = 1;
    (void)::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    std::perror("loopback acceptor: listen");
    std::abort();
  }
  // For port 0 the kernel chose the port in bind(), so the real number is read back.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackAcceptor::~LoopbackAcceptor() {
  std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  // The accept thread goes first because it alone adds to connections_; after that the vector can
  // be walked without the lock. The descriptors are closed last, since the threads poll them.
  acceptor_.join();
  for (std::thread& t : connections_) t.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
}

void LoopbackAcceptor::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The eventfd is not read here, so it stays readable for the handlers too.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Finished threads stay in the vector until the destructor joins them.
    connections_.emplace_back([this, fd] {
      handler_(fd, stop_fd_);
      ::close(fd);
    });
  }
}

}  // namespace orlix::testing
