/*
 * Exercises the waits, the wake flag and the transfers on real pipes within one process. Tests
 * steer a pipe by its ends: closing the write end makes the end of the stream, closing the read
 * end makes a reader that has gone. Where a wait should end by an event, it gets a very long
 * time-out, so a lost wake-up shows as a hang and not as a pass.
 */
#include "platform/pipe_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <thread>

#include "platform/process.hpp"
#include "platform/worker_pipe.hpp"

namespace orlix::platform {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kLong = std::chrono::hours(1);

// Owns both ends, so a test can close one early with reset() and the other closes when the test
// ends.
struct TestPipe {
  UniqueFd read;
  UniqueFd write;
  TestPipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
};

TEST(WakeEvent, CutsEveryWaitShortUntilCleared) {
  auto wake = WakeEvent::create();
  ASSERT_TRUE(wake) << wake.error().message;
  TestPipe pipe;
  EXPECT_FALSE(wake->is_set());
  EXPECT_EQ(wait_readable(pipe.read.get(), milliseconds(0), &*wake), WaitResult::timed_out);

  wake->signal();
  wake->signal();  // twice is still one flag: one clear takes it down
  EXPECT_TRUE(wake->is_set());
  EXPECT_EQ(wait_readable(pipe.read.get(), kLong, &*wake), WaitResult::woken);
  // A waiting reader that also has bytes is still woken: the stop wins.
  ASSERT_EQ(::write(pipe.write.get(), "x", 1), 1);
  EXPECT_EQ(wait_readable(pipe.read.get(), kLong, &*wake), WaitResult::woken);

  wake->clear();
  EXPECT_FALSE(wake->is_set());
  // The byte written above was not consumed by the woken waits, so it is still there to read.
  EXPECT_EQ(wait_readable(pipe.read.get(), kLong, &*wake), WaitResult::ready);
}

TEST(WakeEvent, WakesAWaitOnAnotherThread) {
  auto wake = WakeEvent::create();
  ASSERT_TRUE(wake);
  TestPipe pipe;
  std::thread waiter([&] { EXPECT_EQ(wait_readable(pipe.read.get(), kLong, &*wake), WaitResult::woken); });
  // May run before the waiter reaches its poll. The result is the same, because the flag stays set
  // until it is cleared.
  wake->signal();
  waiter.join();
}

TEST(PipeIo, ReadsBytesAndTheEnd) {
  TestPipe pipe;
  ASSERT_EQ(::write(pipe.write.get(), "abc", 3), 3);
  std::array<char, 8> buffer;
  EXPECT_EQ(wait_readable(pipe.read.get(), kLong, nullptr), WaitResult::ready);
  EXPECT_EQ(read_some(pipe.read.get(), buffer), 3u);
  pipe.write.reset();
  // The end of the stream counts as ready; read_some then reports it as 0.
  EXPECT_EQ(wait_readable(pipe.read.get(), kLong, nullptr), WaitResult::ready);
  EXPECT_EQ(read_some(pipe.read.get(), buffer), 0u);
}

TEST(PipeIo, WritesWithoutBlockingAndReportsAGoneReader) {
  // Without this, the write after the reader has gone would raise SIGPIPE and end the test
  // program.
  ignore_sigpipe();
  TestPipe pipe;
  ASSERT_TRUE(set_non_blocking(pipe.write.get()));
  const std::string chunk(65536, 'x');
  std::size_t total = 0;
  for (;;) {
    auto n = write_some(pipe.write.get(), chunk);
    ASSERT_TRUE(n);
    // Zero means that the pipe is full, which ends the filling. On a blocking descriptor the write
    // would hang here instead.
    if (*n == 0) break;
    total += *n;
  }
  EXPECT_GT(total, 0u);
  EXPECT_EQ(wait_writable(pipe.write.get(), milliseconds(0), nullptr), WaitResult::timed_out);
  // With no reader left the write fails with EPIPE, although the pipe is still full.
  pipe.read.reset();
  auto gone = write_some(pipe.write.get(), "y");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, EPIPE);
}

TEST(PipeIo, ReadsTwoStreamsSideBySideKeepingTheStartOfEach) {
  TestPipe first;
  TestPipe second;
  // The writer fills the second stream before it writes a byte of the first:
  // a reader that waited on the first alone would never see it end.
  std::thread writer([&] {
    // A mebibyte is far more than a pipe holds by default, so the writer blocks until the other
    // side drains it.
    const std::string mib_b(1 << 20, 'b');
    const std::string mib_a(1 << 20, 'a');
    for (std::string_view rest = mib_b; !rest.empty();)
      rest.remove_prefix(::write(second.write.get(), rest.data(), rest.size()));
    for (std::string_view rest = mib_a; !rest.empty();)
      rest.remove_prefix(::write(first.write.get(), rest.data(), rest.size()));
    // Both ends must be closed here, since read_both_to_end returns only when both streams have
    // ended.
    first.write.reset();
    second.write.reset();
  });
  auto both = read_both_to_end(first.read.get(), second.read.get(), 100);
  // Joined before the ASSERT, which could otherwise return while the thread is still joinable.
  writer.join();
  ASSERT_TRUE(both) << both.error().message;
  EXPECT_EQ(both->first, std::string(100, 'a'));
  EXPECT_EQ(both->second, std::string(100, 'b'));
}

}  // namespace
}  // namespace orlix::platform
