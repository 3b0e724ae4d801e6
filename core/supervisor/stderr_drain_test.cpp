#include "core/supervisor/stderr_drain.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace orlix::supervisor {
namespace {

using std::chrono::milliseconds;

struct TestPipe {
  platform::UniqueFd read;
  platform::UniqueFd write;
  TestPipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
};

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

TEST(StderrDrain, AFloodNeverBlocksTheWriterAndTheStartIsKept) {
  TestPipe pipe;
  auto drain = StderrDrain::start(std::move(pipe.read));
  ASSERT_TRUE(drain) << drain.error().message;
  // 1 MiB is sixteen pipes' worth: without the drain the writer would stop.
  std::string flood = "why it died\n" + std::string(1 << 20, 'e');
  write_all(pipe.write.get(), flood);
  pipe.write.reset();
  EXPECT_EQ((*drain)->take(std::chrono::hours(1)), flood.substr(0, kStderrKeepBytes));
  EXPECT_EQ((*drain)->take(milliseconds(0)), "");  // taken is cleared
}

TEST(StderrDrain, TakeWaitsForTheEndOnlyAsLongAsAsked) {
  TestPipe pipe;
  auto drain = StderrDrain::start(std::move(pipe.read));
  ASSERT_TRUE(drain);
  // The stream stays open: a take that waits gives up at its bound.
  EXPECT_EQ((*drain)->take(milliseconds(20)), "");
  std::thread writer([&] {
    write_all(pipe.write.get(), "last words\n");
    pipe.write.reset();
  });
  EXPECT_EQ((*drain)->take(std::chrono::hours(1)), "last words\n");
  writer.join();
}

TEST(StderrDrain, StopEndsTheThreadWhileTheStreamIsStillOpen) {
  TestPipe pipe;
  auto drain = StderrDrain::start(std::move(pipe.read));
  ASSERT_TRUE(drain);
  (*drain)->stop();
  (*drain)->stop();  // twice is harmless
  drain->reset();    // and so is the destructor after it
}

}  // namespace
}  // namespace orlix::supervisor
