#include "core/tool/watchdog.hpp"

#include <gtest/gtest.h>

#include "core/tool/testing/fake_process_system.hpp"
#include "core/tool/testing/recording_terminator.hpp"
#include "platform/process.hpp"
#include "platform/process_group_job.hpp"
#include "testing/child_lines.hpp"

namespace orlix::tool {
namespace {

using testing::RecordingTerminator;
using Codes = std::vector<ToolExit>;

constexpr std::uint64_t kWatchdogStart = 1'000'000;

struct Watchdog {
  FakeAwakeClock clock{kWatchdogStart};
  RecordingTerminator end;
  DeadlineCell published = make_deadline_cell(kWatchdogStart + 30'000);
  DeadlineCell print = make_deadline_cell(0);
  RecheckFlag recheck = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::uint64_t> isolation_checks;  // the times they ran at
  std::vector<std::uint64_t> refreshes;
  std::function<base::Result<void>()> isolation = [] { return base::Result<void>(); };
  std::function<base::Result<void>(std::uint64_t)> refresh = [](std::uint64_t) { return base::Result<void>(); };
  std::function<bool()> browser_ended;
  base::Result<ThreadPin> pin = ThreadPin{};

  std::optional<ThreadPin> run() {
    auto [ready_tx, ready_rx] = make_tool_channel<ThreadPin>();
    tool_watchdog(
        WatchdogContext{
            .published = published,
            .print = print,
            .recheck = recheck,
            .clock = clock,
            .end = end,
            .pin = [this] { return pin; },
            .checks = {.verify_isolation =
                           [this] {
                             isolation_checks.push_back(clock.now());
                             return isolation();
                           },
                       .refresh_census =
                           [this](std::uint64_t now) {
                             refreshes.push_back(now);
                             return refresh(now);
                           },
                       .browser_ended = browser_ended},
        },
        std::move(ready_tx));
    return ready_rx.receive_within(clock, 0);
  }
};

TEST(Watchdog, EndsTheJobWith124AtTheDeadline) {
  Watchdog w;
  EXPECT_TRUE(w.run().has_value());
  EXPECT_EQ(w.end.codes(), Codes{ToolExit::unresponsive});
  EXPECT_EQ(w.clock.now(), kWatchdogStart + 30'000);  // the first tick at or past it
  EXPECT_EQ(w.refreshes.size(), 299u);        // every tick before it
}

TEST(Watchdog, APrintWindowHoldsTheEndUntilItCloses) {
  Watchdog w;
  w.print->store(kWatchdogStart + 120'000);
  w.run();
  EXPECT_EQ(w.end.codes(), Codes{ToolExit::unresponsive});
  EXPECT_EQ(w.clock.now(), kWatchdogStart + 120'000);
}

TEST(Watchdog, AnUnreadableClockIsTheEndOfTime) {
  Watchdog w;
  w.clock.set_readable(false);
  w.run();
  EXPECT_EQ(w.end.codes(), Codes{ToolExit::unresponsive});
  EXPECT_EQ(w.clock.sleeps(), 1);
}

TEST(Watchdog, ReChecksIsolationEveryTwoSecondsAndAtOnceWhenAsked) {
  Watchdog w;
  w.clock.on_sleep([&](std::uint64_t) {
    if (w.clock.now() == kWatchdogStart + 3'000) w.recheck->store(true);
  });
  w.run();
  // The first tick checks (nothing checked yet), then every 2,000 ms, and
  // once more right after the flag was raised.
  const std::vector<std::uint64_t> expected = {
      kWatchdogStart + 100,    kWatchdogStart + 2'100,  kWatchdogStart + 3'000,  kWatchdogStart + 5'000,
      kWatchdogStart + 7'000,  kWatchdogStart + 9'000,  kWatchdogStart + 11'000, kWatchdogStart + 13'000,
      kWatchdogStart + 15'000, kWatchdogStart + 17'000, kWatchdogStart + 19'000, kWatchdogStart + 21'000,
      kWatchdogStart + 23'000, kWatchdogStart + 25'000, kWatchdogStart + 27'000, kWatchdogStart + 29'000};
  EXPECT_EQ(w.isolation_checks, expected);
  EXPECT_FALSE(w.recheck->load());
}

TEST(Watchdog, AFailedCheckOrRefreshIs126) {
  {
    Watchdog w;
    w.isolation = [] { return base::Result<void>(base::fail("moved")); };
    w.run();
    EXPECT_EQ(w.end.codes(), Codes{ToolExit::isolation_lost});
    EXPECT_EQ(w.clock.now(), kWatchdogStart + 100);
  }
  {
    Watchdog w;
    w.refresh = [&](std::uint64_t now) {
      if (now >= kWatchdogStart + 700) return base::Result<void>(base::fail("stale census"));
      return base::Result<void>();
    };
    w.run();
    EXPECT_EQ(w.end.codes(), Codes{ToolExit::isolation_lost});
    EXPECT_EQ(w.clock.now(), kWatchdogStart + 700);
  }
  {
    Watchdog w;
    w.pin = base::fail("cannot pin");
    EXPECT_FALSE(w.run().has_value());
    EXPECT_EQ(w.end.codes(), Codes{ToolExit::isolation_lost});
    EXPECT_EQ(w.clock.sleeps(), 0);
  }
}

// A check that fails because the bound browser died is the browser's
// failure, whichever of the watchdog and the browser's own watch sees it
// first; a failure with the browser alive stays lost isolation.
TEST(Watchdog, AFailedCheckWithTheBrowserGoneIs127) {
  for (bool ended : {true, false}) {
    Watchdog w;
    w.isolation = [] { return base::Result<void>(base::fail("the browser process ended")); };
    w.browser_ended = [ended] { return ended; };
    w.run();
    EXPECT_EQ(w.end.codes(), Codes{ended ? ToolExit::browser_failed : ToolExit::isolation_lost}) << ended;
  }
  Watchdog w;
  w.refresh = [](std::uint64_t) { return base::Result<void>(base::fail("the browser process ended")); };
  w.browser_ended = [] { return true; };
  w.run();
  EXPECT_EQ(w.end.codes(), Codes{ToolExit::browser_failed});
}

TEST(JobWatcher, ANewMemberAsksForAReCheckAndIsAdopted) {
  testing::FakeProcessSystem system;
  FakeAwakeClock clock(kWatchdogStart);
  RecordingTerminator end;
  RecheckFlag recheck = std::make_shared<std::atomic<bool>>(false);
  std::vector<ProcessIdentity> adopted;
  clock.on_sleep([&](std::uint64_t) {
    if (clock.sleeps() != 2) return;
    EXPECT_FALSE(recheck->load());  // the viewer itself is no newcomer
    system.add(300, "WebKitWebProcess");
  });
  // 1 MiB a process: the viewer alone stays below the limit, two do not.
  watch_tool_job({.system = system,
                  .clock = clock,
                  .end = end,
                  .recheck = recheck,
                  .on_new_member = [&](const ProcessIdentity& m) { adopted.push_back(m); },
                  .memory_limit = (1 << 20) + 1});
  EXPECT_EQ(end.codes(), Codes{ToolExit::memory_limit});
  EXPECT_EQ(clock.sleeps(), 2);
  EXPECT_TRUE(recheck->load());
  EXPECT_EQ(adopted, (std::vector<ProcessIdentity>{{300, 7}}));
}

TEST(JobWatcher, EndsAJobWhoseChildTouchesTooMuchMemory) {
  // A real process group: a child that holds 64 MiB, a limit of 32 MiB.
  auto child = platform::ChildProcess::spawn({.program = ORLIX_FAKE_THREADS,
                                              .arguments = {"1", "64"},
                                              .stdout_mode = platform::Stdio::pipe,
                                              .own_process_group = true});
  ASSERT_TRUE(child);
  platform::UniqueFd out = child->take_stdout();
  ASSERT_EQ(::orlix::testing::read_line(out.get()), "ready");
  auto job = platform::ProcessGroupJob::for_group(child->id());
  auto system = make_job_process_system(*job);
  FakeAwakeClock clock(kWatchdogStart);
  RecordingTerminator end;
  RecheckFlag recheck = std::make_shared<std::atomic<bool>>(false);
  std::vector<ProcessIdentity> met;
  watch_tool_job({.system = *system,
                  .clock = clock,
                  .end = end,
                  .recheck = recheck,
                  .on_new_member = [&](const ProcessIdentity& m) { met.push_back(m); },
                  .memory_limit = 32 << 20});
  EXPECT_EQ(end.codes(), Codes{ToolExit::memory_limit});
  EXPECT_TRUE(recheck->load());
  ASSERT_EQ(met.size(), 1u);
  EXPECT_EQ(met[0].pid, child->id());
  job.reset();  // kills the group
  ASSERT_TRUE(child->wait());
}

TEST(WatchdogThread, ReportsReadyThenWatchesOnItsOwnThread) {
  auto shared_end = std::make_shared<RecordingTerminator>();
  auto refreshed = std::make_shared<std::atomic<int>>(0);
  AwakeClock& clock = system_awake_clock();
  const std::uint64_t now = *clock.awake_ms();
  // Its first census refresh fails: the real thread ends the job at its first tick.
  const bool ready = spawn_tool_watchdog({
      .published = make_deadline_cell(now + 60'000),
      .print = make_deadline_cell(0),
      .recheck = std::make_shared<std::atomic<bool>>(false),
      .clock = clock,
      .end = *shared_end,
      .pin = [shared_end] { return base::Result<ThreadPin>(ThreadPin{}); },
      .checks = {.verify_isolation = [] { return base::Result<void>(); },
                 .refresh_census =
                     [refreshed](std::uint64_t) {
                       ++*refreshed;
                       return base::Result<void>(base::fail("stale"));
                     },
                 .browser_ended = {}},
  });
  EXPECT_TRUE(ready);
  EXPECT_EQ(shared_end->wait_for_end(), ToolExit::isolation_lost);
  EXPECT_EQ(refreshed->load(), 1);
}

}  // namespace
}  // namespace orlix::tool
