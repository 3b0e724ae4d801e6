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
#include <thread>
#include <vector>

namespace orlix::testing {

class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> targets() const;

 private:
  void accept_loop();
  void tunnel(int client);

  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<std::thread> tunnels_;
  std::thread acceptor_;
};

}  // namespace orlix::testing
