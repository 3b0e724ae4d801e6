#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for GUI tests:
// serves fixed pages by path and records each request's path, query and
// User-Agent. One connection at a time, closed after each answer.
//
// Usage:
//   LoopbackServer server;
//   server.add("/main.html", "text/html", "<p>hi</p>");
//   window.navigate(server.origin() + "/main.html");
//   server.requests();   // what the browser asked for
//
// add() before the browser asks; requests() from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orlix::testing_gui {

struct SeenRequest {
  std::string path{};
  std::string user_agent{};
  std::string query{};  // after the '?', without it
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // `headers`: further response header lines, each ending in "\r\n".
  void add(std::string path, std::string content_type, std::string body, std::string headers = "");
  // A request for `path` is recorded, then the connection closes without an answer.
  void hang_up(std::string path);
  std::uint16_t port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<SeenRequest> requests() const;
  // The first request (oldest first) that `match` accepts, or nullopt once
  // `timeout` has passed without one.
  std::optional<SeenRequest> wait_for(const std::function<bool(const SeenRequest&)>& match,
                                      std::chrono::seconds timeout = std::chrono::seconds(20)) const;

 private:
  void serve();
  void answer(int fd);

  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable seen_cv_;
  struct Page {
    std::string content_type;
    std::string body;
    std::string headers;
    bool hang_up = false;
  };
  std::map<std::string, Page> pages_;
  std::vector<SeenRequest> seen_;
  std::thread thread_;
};

}  // namespace orlix::testing_gui
