#pragma once
// LoopbackAcceptor: the listening half of a test server. It listens on
// 127.0.0.1 (an ephemeral port, or the one asked for) and hands each accepted connection to the
// handler on a thread of its own, closing the connection when the handler
// returns. The handler also gets a descriptor that turns readable when the
// acceptor is being destroyed, to poll beside its connection so that no
// handler waits past the end of the test. The destructor signals it and
// joins every thread. Ignores SIGPIPE process-wide, so a client that leaves
// mid-answer fails a write instead of ending the test.
// Thread: the handler runs on connection threads; port() from any thread.
//
// Usage:
//   LoopbackAcceptor acceptor([](int fd, int stop_fd) { answer(fd, stop_fd); });
//   connect_to(acceptor.port());

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orlix::testing {

class LoopbackAcceptor {
 public:
  using Handler = std::function<void(int connection, int stop_fd)>;
  // `port` 0: an ephemeral one. A fixed port serves a client that has the
  // address built in; one that is taken ends the process with a message.
  explicit LoopbackAcceptor(Handler handler, std::uint16_t port = 0);
  ~LoopbackAcceptor();
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void accept_loop();

  Handler handler_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace orlix::testing
