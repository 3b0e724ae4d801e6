#pragma once
// ConnectProxy: an HTTP proxy on 127.0.0.1 that understands only CONNECT
// (the tunnel an HTTPS client asks a proxy for). It records each target
// ("127.0.0.1:8443"), opens the tunnel to targets on 127.0.0.1 only, and
// relays bytes both ways until either side closes. Anything else gets 405.
// Each tunnel on a thread of its own.
// Thread: targets() from any thread; the destructor closes every tunnel
// and joins its threads.
//
// Usage:
//   ConnectProxy proxy;
//   env["https_proxy"] = proxy.address();   // "http://127.0.0.1:<port>"
//   ...
//   EXPECT_EQ(proxy.targets(), std::vector<std::string>{"127.0.0.1:" + port});

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "testing/net/loopback_acceptor.hpp"

namespace orlix::testing {

class ConnectProxy {
 public:
  ConnectProxy() = default;
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::string address() const { return "http://127.0.0.1:" + std::to_string(acceptor_.port()); }
  std::vector<std::string> targets() const;

 private:
  void tunnel(int client, int stop_fd);

  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  // Last: its threads stop before what they use goes.
  LoopbackAcceptor acceptor_{[this](int fd, int stop_fd) { tunnel(fd, stop_fd); }};
};

}  // namespace orlix::testing
