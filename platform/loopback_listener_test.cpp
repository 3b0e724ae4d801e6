/*
 * Runs the listener, the client connect and the timed send against each other over real loopback
 * sockets, with both ends in one thread. That works because the kernel completes a connection from
 * the listen queue before accept_within is called.
 */
#include "platform/loopback_listener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace orlix::platform {
namespace {

TEST(LoopbackListener, AcceptsAClientOnItsPort) {
  auto listener = LoopbackListener::open();
  ASSERT_TRUE(listener) << listener.error().message;
  EXPECT_NE(listener->port(), 0);

  auto none = listener->accept_within(std::chrono::milliseconds(0));
  // The outer check says that the wait did not fail, the inner one that no client came.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  auto client = connect_loopback(listener->port());
  ASSERT_TRUE(client);
  auto peer = listener->accept_within(std::chrono::milliseconds(5000));
  ASSERT_TRUE(peer && *peer);
  // Close-on-exec is not inherited from the listener, so this checks the flag given to accept4.
  EXPECT_TRUE(::fcntl(peer->get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(send_with_timeout(peer->get(), "hello", std::chrono::milliseconds(100)), 5u);
  char buffer[8];
  EXPECT_EQ(::read(client->get(), buffer, sizeof buffer), 5);
}

TEST(LoopbackListener, SendingToAClosedPeerIsAnErrorNotASignal) {
  auto listener = LoopbackListener::open();
  ASSERT_TRUE(listener);
  auto client = connect_loopback(listener->port());
  ASSERT_TRUE(client);
  auto peer = listener->accept_within(std::chrono::milliseconds(5000));
  ASSERT_TRUE(peer && *peer);
  // Closes the client's end while the peer stays open on this side.
  client->reset();
  // The first send may still be taken; the reset that answers it fails the next.
  const std::string big(1 << 20, 'x');
  auto sent = send_with_timeout(peer->get(), big, std::chrono::milliseconds(100));
  // Sends again only if the first was taken whole. A first send that failed is already the result
  // the test wants.
  if (sent) sent = send_with_timeout(peer->get(), big, std::chrono::milliseconds(100));
  EXPECT_FALSE(sent);
}

}  // namespace
}  // namespace orlix::platform
