#include "core/tool/deny_all_responder.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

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

// Accepting can fail for as long as no descriptor is left while the
// connection stays queued; every failure is followed by the idle pause, so
// the loop never spins, and the responder serves again once accepting works.
TEST(DenyAllResponder, PausesAfterEveryFailedAccept) {
  auto listener = platform::LoopbackListener::open();
  ASSERT_TRUE(listener);
  auto client = platform::connect_loopback(listener->port());
  ASSERT_TRUE(client);

  constexpr int kFailures = 5;
  std::atomic<bool> stop{false};
  std::vector<std::string> steps;
  const DenyAllIo io{
      .accept_within = [&](std::chrono::milliseconds limit) -> platform::OsResult<platform::UniqueFd> {
        EXPECT_EQ(limit, kDenyAllIdleWait);
        const bool failing = std::count(steps.begin(), steps.end(), "accept failed") < kFailures;
        if (failing) {
          steps.push_back("accept failed");
          return platform::fail_os(EMFILE, "cannot accept a loopback connection");
        }
        steps.push_back("accepted");
        stop.store(true);
        return listener->accept_within(limit);
      },
      .pause =
          [&](std::chrono::milliseconds wait) {
            steps.push_back("pause " + std::to_string(wait.count()) + " ms");
          },
  };
  serve_deny_all(io, stop);

  std::vector<std::string> expected;
  for (int i = 0; i < kFailures; ++i) {
    expected.push_back("accept failed");
    expected.push_back("pause 20 ms");
  }
  expected.push_back("accepted");
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(read_all(client->get()), kDenyAllReply);
}

}  // namespace
}  // namespace orlix::tool
