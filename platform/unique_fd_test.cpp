/*
 * Checks ownership by asking the kernel whether a raw descriptor number is still open after
 * destruction, move assignment and release.
 */
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace orlix::platform {
namespace {

// Only EBADF means closed; another fcntl failure still counts as open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhenDestroyedOrReplaced) {
  int raw = -1;
  {
    UniqueFd fd(open_null());
    raw = fd.get();
    ASSERT_TRUE(is_open(raw));
  }
  // Must run before the next open, which takes the lowest free number and could reuse this one.
  EXPECT_FALSE(is_open(raw));

  UniqueFd a(open_null());
  const int first = a.get();
  UniqueFd b(open_null());
  const int second = b.get();
  a = std::move(b);  // the first descriptor goes, the second moves over
  EXPECT_FALSE(is_open(first));
  EXPECT_TRUE(is_open(second));
  EXPECT_EQ(a.get(), second);
  EXPECT_FALSE(b.valid());
}

TEST(UniqueFd, ReleaseHandsOverWithoutClosing) {
  UniqueFd fd(open_null());
  const int raw = fd.release();
  EXPECT_FALSE(fd);
  // The test owns raw from here and closes it itself.
  EXPECT_TRUE(is_open(raw));
  ::close(raw);
}

}  // namespace
}  // namespace orlix::platform
