#include "core/tool/page_clock.hpp"

#include <gtest/gtest.h>

#include "core/tool/lease_table.hpp"
#include "core/tool/testing/recording_terminator.hpp"
#include "core/tool/watchdog.hpp"

namespace orlix::tool {
namespace {

using testing::RecordingTerminator;

constexpr std::uint64_t kPageClockStart = 1'000'000;
constexpr int kPage = 300;

// A page whose renderer waited `waited` ms for a processor in total.
struct Renderer {
  std::uint64_t waited = 0;
  int pid = kPage;
  bool listable = true;
  RunDelaySource source() {
    return [this]() -> std::optional<std::vector<RunDelayReading>> {
      if (!listable) return std::nullopt;
      return std::vector<RunDelayReading>{{pid, waited}};
    };
  }
};

// The real watchdog and lease table over a page clock; on every tick the
// renderer waits `waited_per_tick` of the 100 ms, and `on_tick` can answer.
struct Supervised {
  FakeAwakeClock awake{kPageClockStart};
  Renderer renderer;
  PageClock page{awake, renderer.source()};
  RecordingTerminator end;
  DeadlineCell published = make_deadline_cell(0);
  DeadlineCell print = make_deadline_cell(0);
  std::shared_ptr<ToolLeaseTable> table = std::make_shared<ToolLeaseTable>(kPageClockStart, published);
  std::uint64_t waited_per_tick = 0;
  std::function<void()> on_tick;

  // Ends the job after ten minutes of awake time if the watchdog has not.
  void run() {
    EXPECT_EQ(table->start_tool_leases(*page.awake_ms()), LeaseAnswer::started);
    awake.on_sleep([this](std::uint64_t) {
      renderer.waited += waited_per_tick;
      if (on_tick) on_tick();
      if (awake.now() > kPageClockStart + 600'000) end.end_job(ToolExit::stopped);
    });
    auto [ready, unused] = make_tool_channel<ThreadPin>();
    tool_watchdog({.published = published,
                   .print = print,
                   .recheck = std::make_shared<std::atomic<bool>>(false),
                   .clock = page,
                   .end = end,
                   .pin = [] { return base::Result<ThreadPin>(ThreadPin{}); },
                   .checks = {.verify_isolation = [] { return base::Result<void>(); },
                              .refresh_census = [](std::uint64_t) { return base::Result<void>(); },
                              .browser_ended = {}},
                   .account_page_time = [this] { page.account_run_delay(); }},
                  std::move(ready));
  }

  // One probe answered at once, as the heartbeat and the UI thread do it.
  void answer() {
    const IssueResult issued = table->issue_tool_lease(*page.awake_ms(), print->load());
    ASSERT_EQ(issued.answer, LeaseAnswer::issued);
    ASSERT_EQ(table->dispatch_tool_lease(*issued.ticket, *page.awake_ms(), print->load()),
              LeaseAnswer::dispatched);
    ASSERT_EQ(table->confirm_tool_lease(*issued.ticket, page.awake_ms(), print->load(), 0, "0"),
              LeaseAnswer::confirmed);
    page.note_answer();
  }

  std::uint64_t ended_after() const { return awake.now() - kPageClockStart; }
};

TEST(PageClock, APageThatStopsAnsweringEndsWithinALeaseOfItsOwnTimeAndTwoOfTheMachines) {
  struct Case {
    const char* what;
    std::uint64_t waited_per_tick;
    std::uint64_t earliest;
    std::uint64_t latest;
  };
  for (const Case& c : {
           // A spinning page on an idle machine: its lease is all its own.
           Case{"spinning, idle machine", 0, 30'000, 30'000},
           // On a loaded machine the wait is excused up to the bound, and
           // the page is ended all the same.
           Case{"spinning, one CPU share in twenty", 95, 59'000, 60'000},
           Case{"never runs at all", 100, 59'000, 60'000},
       }) {
    Supervised s;
    s.waited_per_tick = c.waited_per_tick;
    s.run();
    EXPECT_EQ(s.end.codes(), std::vector{ToolExit::unresponsive}) << c.what;
    EXPECT_GE(s.ended_after(), c.earliest) << c.what;
    EXPECT_LE(s.ended_after(), c.latest) << c.what;
  }
}

TEST(PageClock, AStarvedPageThatAnswersBetweenLongStepsIsNotALoop) {
  // The renderer gets one tick in twenty and answers only every 45 seconds
  // of the machine's time (one long step of its work each), longer than a
  // lease: the steps are judged by its own time. When it stops answering,
  // the bound ends it.
  Supervised s;
  s.waited_per_tick = 95;
  std::uint64_t answers = 0;
  s.on_tick = [&] {
    const std::uint64_t since = s.awake.now() - kPageClockStart;
    if (since % 45'000 == 0 && since <= 300'000) {
      s.answer();
      ++answers;
    }
  };
  s.run();
  EXPECT_EQ(answers, 6u);
  EXPECT_EQ(s.end.codes(), std::vector{ToolExit::unresponsive});
  EXPECT_GT(s.ended_after(), 270'000u + 30'000u);
  EXPECT_LE(s.ended_after(), 270'000u + 60'000u);
}

TEST(PageClock, ExcusesOnlyWaitsItSawHappenWithinATick) {
  FakeAwakeClock awake{kPageClockStart};
  Renderer renderer{.waited = 50'000};
  PageClock page{awake, renderer.source()};

  // The first reading of a renderer only sets where its wait is counted
  // from: what it waited before is not this page's lateness.
  page.account_run_delay();
  awake.advance(100);
  page.account_run_delay();
  EXPECT_EQ(page.excused_ms(), 0u);

  // A wait longer than the tick (the reads are not taken at one instant)
  // is excused only as long as the tick.
  renderer.waited += 500;
  awake.advance(100);
  page.account_run_delay();
  EXPECT_EQ(page.excused_ms(), 100u);

  // A new renderer starts from its own first reading.
  renderer.pid = kPage + 1;
  renderer.waited = 90'000;
  awake.advance(100);
  page.account_run_delay();
  EXPECT_EQ(page.excused_ms(), 100u);

  // A tick whose renderers cannot be listed is skipped; the next one
  // covers its time.
  renderer.listable = false;
  renderer.waited += 150;
  awake.advance(100);
  page.account_run_delay();
  renderer.listable = true;
  awake.advance(100);
  page.account_run_delay();
  EXPECT_EQ(page.excused_ms(), 250u);
  EXPECT_EQ(page.awake_ms(), kPageClockStart + 500 - 250);

  awake.set_readable(false);
  EXPECT_EQ(page.awake_ms(), std::nullopt);
}

TEST(PageClock, NoReaderSeesTimeGoBack) {
  FakeAwakeClock awake{kPageClockStart};
  Renderer renderer;
  PageClock page{awake, renderer.source()};
  page.account_run_delay();
  // A reading taken on another thread just before the tick excused 100 ms
  // of the tick's wait.
  awake.advance(100);
  const std::optional<std::uint64_t> before = page.awake_ms();
  renderer.waited += 100;
  page.account_run_delay();
  EXPECT_EQ(page.awake_ms(), before);
  // It stands still until the machine's time has caught up with the excuse.
  awake.advance(40);
  EXPECT_EQ(page.awake_ms(), before);
  awake.advance(100);
  EXPECT_EQ(page.awake_ms(), kPageClockStart + 240 - 100);
}

}  // namespace
}  // namespace orlix::tool
