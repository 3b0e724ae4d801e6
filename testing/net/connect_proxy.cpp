/*
 * Runs one CONNECT tunnel for each accepted connection: it reads the request head, records the
 * target, connects to the loopback port and copies bytes both ways until a side ends or the stop
 * descriptor turns readable. The acceptor closes the client descriptor after tunnel() returns,
 * while the upstream one is opened and closed here. The mutex guards only the target list, so
 * targets() can copy it while tunnels run.
 */
#include "testing/net/connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>


namespace orlix::testing {
namespace {

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a departed peer into a
// false result instead of SIGPIPE. Size 0 succeeds at once, as when there are no early bytes.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::tunnel(int client, int stop_fd) {
  std::string head;
  char buffer[65536];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd fds[2] = {{client, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // The wait has no time limit, so stop_fd is what frees the thread from a silent client.
    if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t sp1 = head.find(' ');
  const std::size_t sp2 = head.find(' ', sp1 + 1);
  if (!head.starts_with("CONNECT ") || sp2 == std::string::npos) {
    const std::string_view refused = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
    send_all(client, refused.data(), refused.size());
    return;
  }
  const std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  {
    // Recorded before the loopback check, so targets answered with 502 are listed too.
    std::lock_guard lock(mutex_);
    targets_.push_back(target);
  }
  std::uint16_t port = 0;
  const std::string_view prefix = "127.0.0.1:";
  const bool loopback = target.starts_with(prefix) &&
                        std::from_chars(target.data() + prefix.size(), target.data() + target.size(), port).ec ==
                            std::errc{};
  const int upstream = loopback ? connect_loopback(port) : -1;
  if (upstream < 0) {
    const std::string_view refused = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    send_all(client, refused.data(), refused.size());
    return;
  }
  const std::string_view established = "HTTP/1.1 200 Connection established\r\n\r\n";
  // Bytes the client sent after the request head belong to the tunnel.
  const std::string early = head.substr(head.find("\r\n\r\n") + 4);
  if (send_all(client, established.data(), established.size()) && send_all(upstream, early.data(), early.size())) {
    for (;;) {
      pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) continue;
      if (fds[2].revents != 0) break;
      // One side is served per round; if both are readable the client goes first, and the next
      // poll reports upstream again. A hang-up also leads to recv(), whose result then ends the
      // loop.
      const int from = fds[0].revents != 0 ? client : upstream;
      const int to = from == client ? upstream : client;
      const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
      if (n <= 0 || !send_all(to, buffer, static_cast<std::size_t>(n))) break;
    }
  }
  ::close(upstream);
}

}  // namespace orlix::testing
