#include "core/tool/watchdog.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "core/tool/testing/fake_process_system.hpp"
#include "core/tool/testing/recording_terminator.hpp"
#include "core/tool/topology.hpp"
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
                  .on_new_member =
                      [&](const ProcessIdentity& m) {
                        adopted.push_back(m);
                        return base::Result<void>();
                      },
                  .memory_limit = (1 << 20) + 1});
  EXPECT_EQ(end.codes(), Codes{ToolExit::memory_limit});
  EXPECT_EQ(clock.sleeps(), 2);
  EXPECT_TRUE(recheck->load());
  EXPECT_EQ(adopted, (std::vector<ProcessIdentity>{{300, 7}}));
}

// A new web process whose GL thread starts a dozen threads, a few
// milliseconds apart, while the watcher adopts it: the installs keep meeting
// new threads and give up (EAGAIN). Such a process has not settled; it is
// installed on and looked at again, and only what still holds at the last
// look ends the viewer (126). A failed adoption waits for the tick's
// memory, which over the limit ends it with 125 instead.
TEST(JobWatcher, ANewcomerStillStartingThreadsIsLookedAtAgain) {
  constexpr int kNewcomer = 300;
  constexpr int kAlways = 1'000;
  constexpr std::uint64_t kMiB = 1 << 20;
  enum class Meanwhile { nothing, ends, leaves };
  struct Case {
    const char* name;
    int busy_installs;
    // A new thread sits on the control CPU while the process is busy.
    bool control_thread;
    // What happens at the first pause between two looks.
    Meanwhile meanwhile;
    std::uint64_t newcomer_pss;
    bool adopted;
    // The gaps between looks the adoption waited.
    int pauses;
    ToolExit end;
    // 3: nothing ended at the newcomer's tick; the test stops the watcher.
    int end_tick;
  };
  const Case cases[] = {
      {"busy for one install", 1, false, Meanwhile::nothing, kMiB, true, 0, ToolExit::memory_limit, 3},
      {"busy for two installs", 2, true, Meanwhile::nothing, kMiB, true, 1, ToolExit::memory_limit, 3},
      {"busy for three installs", 3, false, Meanwhile::nothing, kMiB, true, 1, ToolExit::memory_limit, 3},
      {"busy for four installs", 4, true, Meanwhile::nothing, kMiB, true, 2, ToolExit::memory_limit, 3},
      {"busy at every look with a thread on the control CPU", kAlways, true, Meanwhile::nothing, kMiB, false,
       kBreachLooks - 1, ToolExit::isolation_lost, 2},
      {"busy at every look: its nice value never took", kAlways, false, Meanwhile::nothing, kMiB, false,
       kBreachLooks - 1, ToolExit::isolation_lost, 2},
      {"ends while busy", kAlways, true, Meanwhile::ends, kMiB, false, 1, ToolExit::memory_limit, 3},
      {"leaves the job while busy", kAlways, true, Meanwhile::leaves, kMiB, false, 1, ToolExit::isolation_lost,
       2},
      {"leaves the job while busy, then settles", 2, false, Meanwhile::leaves, kMiB, false, 1,
       ToolExit::isolation_lost, 2},
      {"busy on the tick its memory passes the limit", kAlways, true, Meanwhile::nothing, 4 * kMiB, false,
       kBreachLooks - 1, ToolExit::memory_limit, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeProcessSystem system;
    ToolTopology topology(system);
    BrowserScheduling scheduling(topology);
    FakeAwakeClock clock(kWatchdogStart);
    RecordingTerminator end;
    RecheckFlag recheck = std::make_shared<std::atomic<bool>>(false);
    // The newcomer appears at the second tick; at the third the viewer's
    // own memory passes the limit, which stops the watcher.
    clock.on_sleep([&](std::uint64_t) {
      if (clock.sleeps() == 2) {
        system.add(kNewcomer, "WebKitWebProcess");
        system.change(kNewcomer, [&c](auto& p) {
          p.busy_installs = c.busy_installs;
          p.busy_keeps_control_thread = c.control_thread;
          p.pss = c.newcomer_pss;
        });
      }
      if (clock.sleeps() == 3)
        system.change(testing::FakeProcessSystem::kViewer, [](auto& p) { p.pss = 4 * kMiB; });
    });
    bool first_pause = true;
    system.on_pause([&] {
      if (!std::exchange(first_pause, false)) return;
      if (c.meanwhile == Meanwhile::ends) system.end(kNewcomer);
      if (c.meanwhile == Meanwhile::leaves) system.change(kNewcomer, [](auto& p) { p.in_job = false; });
    });
    watch_tool_job({.system = system,
                    .clock = clock,
                    .end = end,
                    .recheck = recheck,
                    .on_new_member = [&](const ProcessIdentity& m) { return scheduling.adopt_new_member(m); },
                    .memory_limit = 3 * kMiB});
    EXPECT_EQ(end.codes(), Codes{c.end});
    EXPECT_EQ(clock.sleeps(), c.end_tick);
    EXPECT_TRUE(recheck->load());
    EXPECT_EQ(system.paused_ms(), c.pauses * kBreachLookGapMs);
    EXPECT_EQ(scheduling.seen({kNewcomer, 7}), c.adopted);
    if (c.adopted) {
      const auto adopted = system.get(kNewcomer);
      EXPECT_EQ(adopted.mask, CpuMask{0b1110});
      EXPECT_FALSE(adopted.threads_disagree);
      EXPECT_EQ(adopted.nice, kBrowserNiceStep);
    }
  }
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
                  .on_new_member =
                      [&](const ProcessIdentity& m) {
                        met.push_back(m);
                        return base::Result<void>();
                      },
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
