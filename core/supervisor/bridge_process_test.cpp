#include "core/supervisor/bridge_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/pipe_io.hpp"

namespace orlix::supervisor {
namespace {

class IgnoreSigpipe : public ::testing::Environment {
 public:
  void SetUp() override { platform::ignore_sigpipe(); }
};
[[maybe_unused]] const auto* const kSigpipe = ::testing::AddGlobalTestEnvironment(new IgnoreSigpipe);

LaunchPlan fake_serve(const std::string& scenario) {
  return {.program = ORLIX_FAKE_STAAD_BRIDGE,
          .arguments = {"serve"},
          .environment = {{"FAKE_BRIDGE_SCENARIO", scenario}}};
}

// A clock whose sleeps move it by a step that does not divide 2 s, so the
// poll that sees the deadline is the first one at or after it.
class SteppingClock : public base::Clock {
 public:
  std::int64_t wall_ms() const override { return static_cast<std::int64_t>(now_); }
  std::uint64_t awake_ms() const override { return now_; }
  void sleep_ms(std::uint64_t ms) override {
    ++sleeps_;
    now_ += ms == kStopPollMs ? 30 : ms;
  }
  std::uint64_t now_ = 0;
  int sleeps_ = 0;
};

std::string read_line(int fd) {
  std::string line;
  char c;
  while (platform::read_some(fd, std::span(&c, 1)).value_or(0) == 1 && c != '\n') line += c;
  return line;
}

// Blocks until the process has ended, without reaping it.
void wait_until_ended(int pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

bool process_exists(int pid) { return ::kill(pid, 0) == 0; }

TEST(BridgeProcess, StartsWritesAndStopsAChildThatEndsWithItsInput) {
  BridgeProcess process;
  auto outputs = process.start(fake_serve("connected"));
  ASSERT_TRUE(outputs) << outputs.error().message;
  EXPECT_TRUE(process.is_running());
  ASSERT_TRUE(process.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\n"));
  EXPECT_EQ(read_line(outputs->out.get()),
            R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2026-07-28"}})");
  const int pid = *process.pid();
  process.stop();
  EXPECT_FALSE(process.pid());
  EXPECT_FALSE(process_exists(pid));
  EXPECT_EQ(process.write("x\n").error().message, "the bridge is not running");
}

TEST(BridgeProcess, AChildIgnoringTheEndOfItsInputIsKilledAtTheFirstPollAfterTwoSeconds) {
  SteppingClock clock;
  BridgeProcess process(clock);
  auto outputs = process.start(fake_serve("ignore_eof"));
  ASSERT_TRUE(outputs) << outputs.error().message;
  const int pid = *process.pid();
  process.stop();
  EXPECT_EQ(clock.now_, 2010u);  // polls at 0, 30, ... 1980; 2010 kills
  EXPECT_EQ(clock.sleeps_, 67);
  EXPECT_FALSE(process_exists(pid));
}

TEST(BridgeProcess, AChildThatHasExitedIsOnlyReleased) {
  base::FakeClock clock;
  BridgeProcess process(clock);
  auto outputs = process.start({.program = ORLIX_FAKE_EXIT, .arguments = {"4"}});
  ASSERT_TRUE(outputs);
  wait_until_ended(*process.pid());
  process.stop();
  EXPECT_EQ(clock.slept_ms(), 0u);
  EXPECT_FALSE(process.pid());

  ASSERT_TRUE(process.start({.program = ORLIX_FAKE_EXIT, .arguments = {"0"}}));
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
  auto missing = process.start({.program = "/nonexistent/staad-bridge"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(process.pid());
  auto bare = process.start({.program = "orlix-no-such-program-anywhere"});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().code, ENOENT);
}

TEST(BridgeProcess, WritesWaitForRoomOnlyWithinTheirLimit) {
  BridgeProcess process;
  // fake_sleep never reads its input, so the pipe fills. Its output is
  // kept open: it prints before it sleeps.
  auto outputs = process.start({.program = ORLIX_FAKE_SLEEP});
  ASSERT_TRUE(outputs);
  const std::string big(1 << 20, 'x');
  auto late = process.write(big, {.time_left = [] { return std::chrono::milliseconds(0); }});
  EXPECT_EQ(late.error().message, "the bridge did not take its input in time");

  auto wake = platform::WakeEvent::create();
  ASSERT_TRUE(wake);
  wake->signal();
  auto cut = process.write(big, {.wake = &*wake});
  EXPECT_EQ(cut.error().message, "the bridge's exchange was cut short");
}

TEST(BridgeProcess, AWriteToAChildThatHasGoneFailsWithThePipesError) {
  BridgeProcess process;
  auto outputs = process.start({.program = ORLIX_FAKE_EXIT, .arguments = {"0"}});
  ASSERT_TRUE(outputs);
  wait_until_ended(*process.pid());
  auto written = process.write("line\n");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("os error 32"), std::string::npos) << written.error().message;
}

}  // namespace
}  // namespace orlix::supervisor
