/*
 * Drives write_until over a real pipe through success, a full pipe and a closed reader.
 */
#include "platform/worker_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/process.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(WorkerPipeTest, AFullPipeFailsAtTheDeadlineAndAGoneReaderAtOnce) {
  // Without this, writing after the read end closes would kill the test process with SIGPIPE.
  ignore_sigpipe();
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  ASSERT_TRUE(set_non_blocking(write_end.get()));
  EXPECT_TRUE(write_until(write_end.get(), "line\n", Clock::now() + 1s).has_value());

  // Nobody reads: more than a pipe holds cannot go in.
  const std::string big(1 << 20, 'x');
  // Part of the 1 MiB goes in and stays there, so the pipe is still full afterwards.
  const auto full = write_until(write_end.get(), big, Clock::now() + 100ms);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().code, ETIMEDOUT);

  read_end.reset();
  // The long deadline shows that EPIPE comes from the closed reader, not from waiting for room.
  const auto gone = write_until(write_end.get(), "x", Clock::now() + 60s);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().code, EPIPE);
}

}  // namespace
}  // namespace orlix::platform
