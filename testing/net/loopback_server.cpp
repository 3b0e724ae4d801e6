/*
 * Serves one HTTP request per connection from stored pages and handlers, and keeps a record of
 * what was asked. answer() reads head and body, records the request and wakes wait_for(), then
 * picks a handler, a page or 404, sits out any delay and sends. One mutex guards the tables, the
 * record and the release state. Handlers and sends run without it, so a handler may call the
 * server's own methods.
 */
#include "testing/net/loopback_server.hpp"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace orlix::testing {
namespace {

// The value of a header line, names compared without regard to case.
std::string header_value(const std::string& head, std::string_view name) {
  // Starting at the first CRLF skips the request line. The head must end with the last header's
  // CRLF, which is how answer() cuts it. A missing header gives an empty string.
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, end - at - 2);
    const std::size_t colon = line.find(':');
    if (colon == name.size() && ::strncasecmp(line.c_str(), name.data(), name.size()) == 0) {
      std::size_t start = colon + 1;
      while (start < line.size() && line[start] == ' ') ++start;
      return line.substr(start);
    }
    at = end;
  }
  return {};
}

}  // namespace

// The acceptor is initialised after the other members, so the mutex and tables exist before the
// first connection thread runs.
LoopbackServer::LoopbackServer(std::uint16_t port)
    : acceptor_([this](int fd, int stop_fd) { answer(fd, stop_fd); }, port) {}

LoopbackServer::~LoopbackServer() {
  // Late answers go out now, so the acceptor can join their threads.
  std::lock_guard lock(mutex_);
  // Set under the lock, so a thread about to wait cannot miss the notification. The lock is
  // released when this body ends, before the acceptor is destroyed and joins the threads.
  stopping_ = true;
  release_cv_.notify_all();
}

void LoopbackServer::add(std::string path, std::string content_type, std::string body, std::string headers) {
  std::lock_guard lock(mutex_);
  pages_[std::move(path)] = {std::move(content_type), std::move(body), std::move(headers)};
}

void LoopbackServer::hang_up(std::string path) {
  std::lock_guard lock(mutex_);
  // Takes the place of a page added earlier for the same path, and a later add() undoes it.
  pages_[std::move(path)] = {.content_type = "", .body = "", .headers = "", .hang_up = true};
}

void LoopbackServer::on(std::string method, std::string path, std::function<Response(const SeenRequest&)> handler) {
  std::lock_guard lock(mutex_);
  handlers_[{std::move(method), std::move(path)}] = std::move(handler);
}

void LoopbackServer::release_delays() {
  std::lock_guard lock(mutex_);
  // A counter rather than a flag: it frees the answers waiting now, while one that starts its
  // delay later waits afresh.
  ++releases_;
  release_cv_.notify_all();
}

std::vector<SeenRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void LoopbackServer::answer(int fd, int stop_fd) {
  std::string data;
  char buf[4096];
  // Appends one piece to data. False means 5 seconds of silence, a stop, a closed connection or an
  // error, and the request is then dropped unrecorded.
  auto receive = [&] {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(p, 2, 5000) <= 0 || p[1].revents != 0) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  while (data.find("\r\n\r\n") == std::string::npos && data.size() < 65536) {
    if (!receive()) return;
  }
  const std::size_t head_end = data.find("\r\n\r\n");
  if (head_end == std::string::npos) return;
  // The + 2 keeps the CRLF of the last header line, which header_value() relies on.
  const std::string head = data.substr(0, head_end + 2);
  // Without a Content-Length the string is empty and strtoull gives 0, so no body is awaited.
  const std::size_t body_length = std::strtoull(header_value(head, "Content-Length").c_str(), nullptr, 10);
  // With head_end 100 and a body of 20, this reads until 124 bytes are there, counting body bytes
  // that came along with the head.
  while (data.size() < head_end + 4 + body_length) {
    if (!receive()) return;
  }

  SeenRequest request;
  auto sp1 = head.find(' ');
  auto sp2 = head.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return;
  request.method = head.substr(0, sp1);
  request.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
  // "/a?x=1" becomes path "/a" and query "x=1", so handlers and pages are looked up without the
  // query.
  if (auto q = request.path.find('?'); q != std::string::npos) {
    request.query = request.path.substr(q + 1);
    request.path.resize(q);
  }
  request.user_agent = header_value(head, "User-Agent");
  request.body = data.substr(head_end + 4, body_length);

  Response response{.status = "404 Not Found", .content_type = "text/plain", .body = "not found"};
  std::function<Response(const SeenRequest&)> handler;
  {
    std::lock_guard lock(mutex_);
    // Recorded before any answer, so wait_for() also sees requests that are delayed or hung up on.
    seen_.push_back(request);
    seen_cv_.notify_all();
    // A handler for the exact method and path wins over a page, even over one marked hang_up.
    if (auto h = handlers_.find({request.method, request.path}); h != handlers_.end()) {
      handler = h->second;
    } else if (auto it = pages_.find(request.path); it != pages_.end()) {
      if (it->second.hang_up) return;
      response = {.content_type = it->second.content_type, .body = it->second.body, .headers = it->second.headers};
    }
  }
  // The copy taken above lets the handler run with the mutex released.
  if (handler) response = handler(request);
  if (response.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    // Comparing with this starting value shows a release made during the wait. wait_for() gives up
    // the mutex while it sleeps, so other requests go on.
    const std::uint64_t releases = releases_;
    release_cv_.wait_for(lock, response.delay, [&] { return stopping_ || releases_ != releases; });
  }
  std::string out = "HTTP/1.1 " + response.status + "\r\nContent-Type: " + response.content_type +
                    "\r\nContent-Length: " + std::to_string(response.body.size()) +
                    "\r\nCache-Control: no-store\r\nConnection: close\r\n" + response.headers + "\r\n" + response.body;
  std::size_t sent = 0;
  while (sent < out.size()) {
    ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// `match` runs with the mutex held, so it must not call this server's locking methods, such as
// requests().
std::optional<SeenRequest> LoopbackServer::wait_for(const std::function<bool(const SeenRequest&)>& match,
                                                    std::chrono::seconds timeout) const {
  std::unique_lock lock(mutex_);
  std::optional<SeenRequest> found;
  // The condition is checked before the first sleep, so requests already recorded count. Each
  // wake-up scans from the oldest again.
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

}  // namespace orlix::testing
