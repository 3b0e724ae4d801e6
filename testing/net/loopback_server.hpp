#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 (an ephemeral port, or a fixed one for
// a client with the address built in) for tests and benchmarks: fixed
// pages by path, or a handler per method and path that sees the request's
// body and may answer late. Every request is recorded (method, path, query,
// User-Agent, body). Each connection is served on a thread of its own
// (LoopbackAcceptor), so a late answer holds up no other request; each is
// closed after its answer.
//
//   - add(): a fixed page for GET (and any other method) at a path.
//   - on(): a handler for one method and path; its Response may carry a
//     delay, which stop (the destructor) or release_delays() cuts short, so
//     a test never waits it out.
//
// Usage:
//   LoopbackServer server;
//   server.add("/main.html", "text/html", "<p>hi</p>");
//   server.on("POST", "/api/chat", [](const SeenRequest& r) {
//     return Response{.body = R"({"answer":"42"})", .delay = std::chrono::seconds(30)};
//   });
//   window.navigate(server.origin() + "/main.html");
//   server.wait_for([](const SeenRequest& r) { return r.method == "POST"; });
//
// add()/on() before the client asks; requests() and wait_for() from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/net/loopback_acceptor.hpp"

namespace orlix::testing {

struct SeenRequest {
  std::string path{};
  std::string user_agent{};
  std::string query{};  // after the '?', without it
  std::string method{};
  std::string body{};
};

struct Response {
  std::string status = "200 OK";
  std::string content_type = "application/json";
  std::string body{};
  std::string headers{};  // further header lines, each ending in "\r\n"
  std::chrono::milliseconds delay{0};
};

class LoopbackServer {
 public:
  explicit LoopbackServer(std::uint16_t port = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // `headers`: further response header lines, each ending in "\r\n".
  void add(std::string path, std::string content_type, std::string body, std::string headers = "");
  void on(std::string method, std::string path, std::function<Response(const SeenRequest&)> handler);
  // A request for `path` is recorded, then the connection closes without an answer.
  void hang_up(std::string path);
  // Answers every delayed response now.
  void release_delays();

  std::uint16_t port() const { return acceptor_.port(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }
  std::vector<SeenRequest> requests() const;
  // The first request (oldest first) that `match` accepts, or nullopt once
  // `timeout` has passed without one.
  std::optional<SeenRequest> wait_for(const std::function<bool(const SeenRequest&)>& match,
                                      std::chrono::seconds timeout = std::chrono::seconds(20)) const;

 private:
  void answer(int fd, int stop_fd);

  mutable std::mutex mutex_;
  mutable std::condition_variable seen_cv_;
  std::condition_variable release_cv_;
  bool stopping_ = false;
  std::uint64_t releases_ = 0;
  struct Page {
    std::string content_type;
    std::string body;
    std::string headers;
    bool hang_up = false;
  };
  std::map<std::string, Page> pages_;
  std::map<std::pair<std::string, std::string>, std::function<Response(const SeenRequest&)>> handlers_;
  std::vector<SeenRequest> seen_;
  // Last: it stops (and joins its connections) before what they use goes.
  LoopbackAcceptor acceptor_;
};

}  // namespace orlix::testing
