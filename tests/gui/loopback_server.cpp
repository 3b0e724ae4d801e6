/*
 * Answers HTTP requests on the loopback interface from one background thread, using a table of
 * canned pages, and keeps a log of what was asked. The constructor opens the listening socket and
 * starts the thread, which takes one connection at a time through serve() and answer() until the
 * destructor signals it. Test threads fill the table and read the log while it runs, so both are
 * touched only under mutex_.
 */
#include "tests/gui/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace orlix::testing_gui {

LoopbackServer::LoopbackServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("loopback server: cannot listen");
  // Port 0 let the kernel pick a free port, so the real number has to be read back from the bound
  // socket.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, because serve() uses both descriptors at once.
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  // An eventfd takes writes of exactly 8 bytes. Nothing reads the counter back, so the signal
  // stays visible even if the thread is busy in answer() when it is sent.
  std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  // Join before closing, so the thread never polls a closed or reused descriptor.
  thread_.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
}

void LoopbackServer::add(std::string path, std::string content_type, std::string body,
                         std::string headers) {
  std::lock_guard lock(mutex_);
  pages_[std::move(path)] = {std::move(content_type), std::move(body), std::move(headers)};
}

void LoopbackServer::hang_up(std::string path) {
  std::lock_guard lock(mutex_);
  // Replaces any page at this path; a later add() for it restores normal answers.
  pages_[std::move(path)] = {.content_type = "", .body = "", .headers = "", .hang_up = true};
}

std::vector<SeenRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void LoopbackServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before the listening socket, so shutdown wins over connections still queued.
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void LoopbackServer::answer(int fd) {
  std::string head;
  char buf[4096];
  // A request may arrive in pieces, so read until the blank line that ends the headers, or until
  // 65536 bytes. Each wait is limited to 5 seconds, so a silent client cannot hold the only thread
  // forever.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  auto sp1 = head.find(' ');
  auto sp2 = head.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return;
  // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, giving "/a?x=1", which is then split
  // into path "/a" and query "x=1".
  std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string query;
  if (auto q = path.find('?'); q != std::string::npos) {
    query = path.substr(q + 1);
    path.resize(q);
  }
  std::string agent;
  for (std::string_view key : {"\r\nUser-Agent: ", "\r\nuser-agent: "}) {
    auto at = head.find(key);
    if (at == std::string::npos) continue;
    auto end = head.find("\r\n", at + key.size());
    agent = head.substr(at + key.size(), end - at - key.size());
  }
  std::string status = "404 Not Found";
  std::string type = "text/plain";
  std::string body = "not found";
  std::string extra;
  {
    std::lock_guard lock(mutex_);
    // Logged before the lookup, so unknown paths and hang-ups are recorded too, and a waiter may
    // wake before the answer is sent.
    seen_.push_back({path, agent, query});
    seen_cv_.notify_all();
    if (auto it = pages_.find(path); it != pages_.end()) {
      if (it->second.hang_up) return;
      status = "200 OK";
      type = it->second.content_type;
      body = it->second.body;
      extra = it->second.headers;
    }
  }
  std::string out = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                    "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nCache-Control: no-store\r\nConnection: close\r\n" + extra + "\r\n" + body;
  std::size_t sent = 0;
  while (sent < out.size()) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
    // gone away into an error instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::optional<SeenRequest> LoopbackServer::wait_for(const std::function<bool(const SeenRequest&)>& match,
                                                    std::chrono::seconds timeout) const {
  std::unique_lock lock(mutex_);
  std::optional<SeenRequest> found;
  // The predicate runs before the first wait, so a request logged earlier matches at once. It
  // calls match with mutex_ held, so match must not call back into this server.
  seen_cv_.wait_for(lock, timeout, [&] {
    for (const auto& seen : seen_) {
      if (match(seen)) {
        found = seen;
        return true;
      }
    }
    return false;
  });
  return found;
}

}  // namespace orlix::testing_gui
