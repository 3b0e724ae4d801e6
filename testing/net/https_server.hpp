#pragma once
// HttpsServer: an HTTPS/1.1 server on 127.0.0.1 (an ephemeral port) for
// tests of clients that must speak TLS. Each path has a script saying how
// the answer goes wrong or right: status, body, extra headers (a Location
// for a redirect), a Content-Length that promises more than is sent (a
// truncated body), no length at all (the body ends with the connection), a
// body that trickles a byte at a time, or a stall after some bytes until
// the client gives up. Unknown paths get 404.
// One request per connection ("Connection: close"), each connection on a
// thread of its own, so a stalled answer never blocks the next request.
// Every request's target (path and query) and Host header are recorded.
// Thread: script() before or while clients ask; requests() from any
// thread. The destructor ends stalled answers and joins every thread.
//
// Usage:
//   TestCertificateAuthority ca;
//   HttpsServer server(ca.issue("127.0.0.1"));
//   server.script("/latest.json", HttpsReply::ok(R"({"version": "1.0.0", "installers": []})"));
//   server.script("/old", {.status = 302, .headers = {"Location: " + server.url("/latest.json")}});
//   fetch(server.url("/latest.json?v=1"), ca.certificate_pem());
//   server.requests().front().target;   // "/latest.json?v=1"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/net/loopback_acceptor.hpp"
#include "testing/net/test_certificates.hpp"

namespace orlix::testing {

struct HttpsReply {
  int status = 200;
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
  std::vector<std::string> headers = {};                // whole lines without CRLF
  std::optional<std::uint64_t> declared_length = {};    // Content-Length to send instead of the body's size
  bool no_length = false;                               // no Content-Length: the close ends the body
  std::optional<std::size_t> stall_after = {};          // send this much, then wait for the client to leave
  std::optional<std::chrono::milliseconds> byte_interval = {};  // send the body a byte at a time, this far apart

  static HttpsReply ok(std::string body) {
    return {.body = std::make_shared<const std::string>(std::move(body))};
  }
};

struct HttpsRequest {
  std::string target;  // path and query as sent
  std::string host;    // the Host header
};

class HttpsServer {
 public:
  explicit HttpsServer(const ServerCertificate& certificate);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void script(std::string path, HttpsReply reply);
  std::uint16_t port() const { return acceptor_.port(); }
  std::string url(std::string_view target) const {
    return "https://127.0.0.1:" + std::to_string(port()) + std::string(target);
  }
  std::vector<HttpsRequest> requests() const;

 private:
  struct Tls;
  static std::unique_ptr<Tls> make_tls(const ServerCertificate& certificate);
  void serve(int fd, int stop_fd);

  std::unique_ptr<Tls> tls_;
  mutable std::mutex mutex_;
  std::map<std::string, HttpsReply> scripts_;
  std::vector<HttpsRequest> requests_;
  // Last: its threads stop before what they use goes.
  LoopbackAcceptor acceptor_{[this](int fd, int stop_fd) { serve(fd, stop_fd); }};
};

}  // namespace orlix::testing
