/*
 * Runs real child processes through BridgeProcess and checks each promise about its start, writes,
 * end and stop. The helpers build launch plans for the fake programs, read one reply line and wait
 * on a pidfd until a child has ended, so a test can act on a known end and not on a guess about
 * time. Tests that depend on the stop's polling inject a clock, which lets the two seconds pass
 * without waiting for them. A pid is copied out before the stop, because the object forgets it,
 * and is then asked of the system itself.
 */
#include "core/supervisor/bridge_process.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <cerrno>

#include "platform/pidfd_compat_posix.hpp"
#include "platform/pipe_io.hpp"
#include "testing/marked_processes.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::supervisor {
namespace {

// A write to a pipe whose reader has gone raises SIGPIPE, which by default ends the whole test
// program. With the signal ignored the write returns EPIPE, the error that one test below looks
// for.
class IgnoreSigpipe : public ::testing::Environment {
 public:
  void SetUp() override { platform::ignore_sigpipe(); }
};
// The call runs while static objects are initialised, so the environment is registered before the
// tests begin, and GoogleTest then owns and deletes it. The pointer exists only to give the call a
// place to run.
[[maybe_unused]] const auto* const kSigpipe = ::testing::AddGlobalTestEnvironment(new IgnoreSigpipe);

// The map is taken by value and the scenario is put in last, so it replaces any
// FAKE_BRIDGE_SCENARIO the caller passed.
LaunchPlan fake_serve(const std::string& scenario, shell::ChildEnvironment more = {}) {
  more["FAKE_BRIDGE_SCENARIO"] = scenario;
  return {.program = ORLIX_FAKE_STAAD_BRIDGE,
          .arguments = {"serve"},
          .environment = std::move(more),
          .job_host = ORLIX_JOB_HOST};
}

LaunchPlan fake_program(std::string program, std::vector<std::string> arguments = {}) {
  return {.program = std::move(program), .arguments = std::move(arguments), .job_host = ORLIX_JOB_HOST};
}

// A clock whose sleeps move it by a step that does not divide 2 s, so the
// poll that sees the deadline is the first one at or after it.
class SteppingClock : public base::Clock {
 public:
  std::int64_t wall_ms() const override { return static_cast<std::int64_t>(now_); }
  std::uint64_t awake_ms() const override { return now_; }
  void sleep_ms(std::uint64_t ms) override {
    ++sleeps_;
    // Only the stop's own poll sleep is stretched, from 25 to 30 ms; any other sleep moves the
    // clock by what was asked.
    now_ += ms == kStopPollMs ? 30 : ms;
  }
  std::uint64_t now_ = 0;
  int sleeps_ = 0;
};

// Reads one byte at a time, so nothing after the line feed is taken from the pipe. The end of the
// stream and a read error both end the line, and the line feed itself is not returned.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (platform::read_some(fd, std::span(&c, 1)).value_or(0) == 1 && c != '\n') line += c;
  return line;
}

// Blocks until the process has ended (the job host, its parent, reaps it).
void wait_until_ended(int pid) {
  // Once the process has been reaped its pid can no longer be opened, so a failure here is taken
  // to mean that it has already ended.
  platform::UniqueFd pidfd(::pidfd_open(pid, 0));
  if (!pidfd) return;
  pollfd p{pidfd.get(), POLLIN, 0};
  // A pidfd becomes readable when its process ends. The wait has no time limit, and only a signal
  // that interrupts it makes it start again.
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

// Signal 0 delivers nothing and only asks whether the pid can be signalled. A zombie still counts
// as existing, so a false answer after a stop also shows that the child was reaped.
bool process_exists(int pid) { return ::kill(pid, 0) == 0; }

TEST(BridgeProcess, StartsWritesAndStopsAChildThatEndsWithItsInput) {
  BridgeProcess process;
  auto outputs = process.start(fake_serve("connected"));
  ASSERT_TRUE(outputs) << outputs.error().message;
  EXPECT_TRUE(process.is_running());
  ASSERT_TRUE(process.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\n"));
  EXPECT_EQ(read_line(outputs->out.get()),
            R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2026-07-28"}})");
  // Taken before the stop, after which pid() is empty and could not be dereferenced.
  const int pid = *process.pid();
  process.stop();
  EXPECT_FALSE(process.pid());
  EXPECT_FALSE(process_exists(pid));
  EXPECT_EQ(process.write("x\n").error().message, "the bridge is not running");
}

// The child stays alive after its input closes, so the stop has to go through its whole grace
// period on the stepping clock.
TEST(BridgeProcess, AChildIgnoringTheEndOfItsInputIsKilledAtTheFirstPollAfterTwoSeconds) {
  SteppingClock clock;
  BridgeProcess process(clock);
  auto outputs = process.start(fake_serve("ignore_eof"));
  ASSERT_TRUE(outputs) << outputs.error().message;
  const int pid = *process.pid();
  process.stop();
  // 2000 is not a multiple of 30: after 66 sleeps the clock shows 1980, still within the limit,
  // and the 67th takes it to 2010, where the deadline test succeeds.
  EXPECT_EQ(clock.now_, 2010u);  // polls at 0, 30, ... 1980; 2010 kills
  EXPECT_EQ(clock.sleeps_, 67);
  EXPECT_FALSE(process_exists(pid));
}

// Two ways of finding an ended child are tried: stop, which must not sleep at all, and is_running,
// which must release the child as it answers false.
TEST(BridgeProcess, AChildThatHasExitedIsOnlyReleased) {
  base::FakeClock clock;
  BridgeProcess process(clock);
  auto outputs = process.start(fake_program(ORLIX_FAKE_EXIT, {"4"}));
  ASSERT_TRUE(outputs);
  wait_until_ended(*process.pid());
  process.stop();
  EXPECT_EQ(clock.slept_ms(), 0u);
  EXPECT_FALSE(process.pid());

  ASSERT_TRUE(process.start(fake_program(ORLIX_FAKE_EXIT, {"0"})));
  wait_until_ended(*process.pid());
  EXPECT_FALSE(process.is_running());
  EXPECT_FALSE(process.pid());  // released
  EXPECT_EQ(process.write("x").error().message, "the bridge is not running");
}

TEST(BridgeProcess, AStartStopsThePreviousChildFirst) {
  BridgeProcess process;
  ASSERT_TRUE(process.start(fake_serve("connected")));
  const int first = *process.pid();
  ASSERT_TRUE(process.start(fake_serve("connected")));
  EXPECT_FALSE(process_exists(first));
  EXPECT_NE(*process.pid(), first);
}

TEST(BridgeProcess, AFailedStartHoldsNothing) {
  BridgeProcess process;
  ASSERT_TRUE(process.start(fake_serve("connected")));
  // A connected child is held at this point. Since start stops it before it spawns, the failure
  // leaves no child at all, not the earlier one.
  auto missing = process.start(fake_program("/nonexistent/staad-bridge"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(process.pid());
  // A name without a folder goes through the PATH search, and it has to end in the same ENOENT as
  // a missing absolute path.
  auto bare = process.start(fake_program("orlix-no-such-program-anywhere"));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().code, ENOENT);
}

TEST(BridgeProcess, WritesWaitForRoomOnlyWithinTheirLimit) {
  BridgeProcess process;
  // fake_sleep never reads its input, so the pipe fills. Its output is
  // kept open: it prints before it sleeps.
  auto outputs = process.start(fake_program(ORLIX_FAKE_SLEEP));
  ASSERT_TRUE(outputs);
  // 1 MiB is far more than a pipe holds by default, so the write cannot finish without a reader.
  const std::string big(1 << 20, 'x');
  auto late = process.write(big, {.time_left = [] { return std::chrono::milliseconds(0); }});
  EXPECT_EQ(late.error().message, "the bridge did not take its input in time");

  auto wake = platform::WakeEvent::create();
  ASSERT_TRUE(wake);
  // Signalled before the write begins, so the wait for room is cut short at once and no second
  // thread is needed.
  wake->signal();
  auto cut = process.write(big, {.wake = &*wake});
  EXPECT_EQ(cut.error().message, "the bridge's exchange was cut short");
}

TEST(BridgeProcess, AWriteToAChildThatHasGoneFailsWithThePipesError) {
  BridgeProcess process;
  auto outputs = process.start(fake_program(ORLIX_FAKE_EXIT, {"0"}));
  ASSERT_TRUE(outputs);
  wait_until_ended(*process.pid());
  // Nothing has asked is_running since the child ended, so the child is still held and the write
  // gets as far as the pipe. Otherwise the error would be "the bridge is not running".
  auto written = process.write("line\n");
  ASSERT_FALSE(written);
  // 32 is EPIPE on Linux.
  EXPECT_NE(written.error().message.find("os error 32"), std::string::npos) << written.error().message;
}

TEST(BridgeProcess, NothingTheChildStartedOutlivesItsStopOrItsOwnEnd) {
  testing::TempFolder dir;
  // The mark is an environment entry that descendants inherit, and the folder's path makes it
  // differ from that of other runs.
  const std::string mark = "ORLIX_TEST_MARK=" + dir.path();
  const shell::ChildEnvironment marked = {{"ORLIX_TEST_MARK", dir.path()}, {"FAKE_BRIDGE_GRANDCHILD", "1"}};
  BridgeProcess process;
  // Stopped: the job host, the child and its grandchild that ignores
  // SIGTERM and left the child's session are all gone when stop returns.
  ASSERT_TRUE(process.start(fake_serve("ignore_eof", marked)));
  // All three must be seen before the stop. If the grandchild had not started yet, a count of zero
  // afterwards would prove nothing about it.
  ASSERT_TRUE(testing::marked_count_reaches(mark, 3, std::chrono::seconds(30)));
  process.stop();
  EXPECT_EQ(testing::marked_process_count(mark), 0);

  // Ended of itself: the check that finds it gone takes its job along.
  LaunchPlan exiting = fake_program(ORLIX_FAKE_STAAD_BRIDGE, {"send"});
  exiting.environment = marked;
  ASSERT_TRUE(process.start(exiting));
  wait_until_ended(*process.pid());
  EXPECT_FALSE(process.is_running());
  EXPECT_EQ(testing::marked_process_count(mark), 0);
}

TEST(BridgeProcess, TheEndOfAChildIsReportedOnceAndAStopIsNot) {
  BridgeProcess process;
  // Atomic because the callback may run on the watch's thread while the test runs on its own.
  std::atomic<int> ends = 0;
  ASSERT_TRUE(process.start(fake_program(ORLIX_FAKE_EXIT, {"0"}), [&] { ++ends; }));
  wait_until_ended(*process.pid());
  // Whichever sees the end first, the watch or this question, tells it once.
  EXPECT_FALSE(process.is_running());
  EXPECT_EQ(ends.load(), 1);

  ASSERT_TRUE(process.start(fake_serve("connected"), [&] { ++ends; }));
  process.stop();
  // The count is still the 1 from the first child, so the stop of the second added nothing.
  EXPECT_EQ(ends.load(), 1);
}

}  // namespace
}  // namespace orlix::supervisor
