#include "core/tool/deny_all_responder.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace orlix::tool {
namespace {

// Everything the responder sends, until it closes the connection.
std::string read_all(int fd) {
  std::string got;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;  // 0: closed; a reset after the reply ends it as well
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

TEST(DenyAllResponder, EveryConnectionGetsTheSameRefusalAndIsClosed) {
  auto listener = platform::LoopbackListener::open();
  ASSERT_TRUE(listener);
  const std::uint16_t port = listener->port();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread responder(serve_deny_all_listener, std::move(*listener), stop);

  const std::string requests[] = {
      "",  // sends nothing
      "GET http://example.com/ HTTP/1.1\r\nHost: example.com\r\n\r\n",
      "CONNECT example.com:443 HTTP/1.1\r\n\r\n",
      std::string(100'000, 'x'),  // more than it will ever read
  };
  for (const std::string& request : requests) {
    auto client = platform::connect_loopback(port);
    ASSERT_TRUE(client);
    if (!request.empty()) {
      ::send(client->get(), request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    EXPECT_EQ(read_all(client->get()), kDenyAllReply) << request.substr(0, 20);
  }
  EXPECT_EQ(kDenyAllReply.size(), 64u);

  stop->store(true);
  responder.join();  // the flag ends it
  EXPECT_FALSE(platform::connect_loopback(port));
}

TEST(DenyAllResponder, StartsOnItsOwnThread) {
  auto started = start_deny_all_listener();
  ASSERT_TRUE(started) << started.error().message;
  auto client = platform::connect_loopback(started->port);
  ASSERT_TRUE(client);
  EXPECT_EQ(read_all(client->get()), kDenyAllReply);
  started->stop->store(true);
}

}  // namespace
}  // namespace orlix::tool
