#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for GUI tests:
// serves fixed pages by path and records each request's path and
// User-Agent. One connection at a time, closed after each answer.
//
// Usage:
//   LoopbackServer server;
//   server.add("/main.html", "text/html", "<p>hi</p>");
//   window.navigate(server.origin() + "/main.html");
//   server.requests();   // what the browser asked for
//
// add() before the browser asks; requests() from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orlix::testing_gui {

struct SeenRequest {
  std::string path{};
  std::string user_agent{};
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // `headers`: further response header lines, each ending in "\r\n".
  void add(std::string path, std::string content_type, std::string body, std::string headers = "");
  std::uint16_t port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<SeenRequest> requests() const;

 private:
  void serve();
  void answer(int fd);

  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  struct Page {
    std::string content_type;
    std::string body;
    std::string headers;
  };
  std::map<std::string, Page> pages_;
  std::vector<SeenRequest> seen_;
  std::thread thread_;
};

}  // namespace orlix::testing_gui
