#include "core/tool/heartbeat.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "core/tool/testing/recording_terminator.hpp"

namespace orlix::tool {
namespace {

using testing::RecordingTerminator;
using Codes = std::vector<ToolExit>;

constexpr std::uint64_t kHeartbeatStart = 1'000'000;

// The page's side of a probe, answering at once with a chosen result.
class AnsweringPage final : public ToolProbeTarget {
 public:
  explicit AnsweringPage(std::string answer, int code = 0) : answer_(std::move(answer)), code_(code) {}
  bool run_probe_script(std::string_view script, ProbeCompletion done) override {
    EXPECT_EQ(script, "0");
    ++runs;
    if (!start_ok) return false;
    done(code_, answer_);
    return true;
  }
  int runs = 0;
  bool start_ok = true;

 private:
  std::string answer_;
  int code_;
};

// A heartbeat with everything injected; the body runs on the test's thread.
struct Heartbeat {
  FakeAwakeClock clock{kHeartbeatStart};
  RecordingTerminator end;
  DeadlineCell published = make_deadline_cell(0);
  DeadlineCell print = make_deadline_cell(0);
  std::shared_ptr<ToolLeaseTable> table = std::make_shared<ToolLeaseTable>(kHeartbeatStart, published);
  std::shared_ptr<AnsweringPage> page = std::make_shared<AnsweringPage>("0");
  std::deque<std::move_only_function<void()>> ui_queue;
  bool post_ok = true;
  bool run_probes_at_once = true;
  base::Result<ThreadPin> pin = ThreadPin{};

  std::shared_ptr<const HeartbeatRecord> record() {
    return std::make_shared<const HeartbeatRecord>(HeartbeatRecord{published, table, print, end, clock});
  }

  HeartbeatHooks hooks() {
    return HeartbeatHooks{
        .pin = [this] { return pin; },
        .post_to_ui =
            [this](std::move_only_function<void()> probe) {
              if (!post_ok) return false;
              if (run_probes_at_once) {
                probe();
              } else {
                ui_queue.push_back(std::move(probe));
              }
              return true;
            },
        .target = page,
    };
  }

  // Runs the body with its start signal already sent; returns the ready report.
  std::optional<ThreadPin> run(bool send_start = true) {
    auto [ready_tx, ready_rx] = make_tool_channel<ThreadPin>();
    auto [start_tx, start_rx] = make_tool_channel<StartSignal>();
    if (send_start) {
      EXPECT_TRUE(start_tx.send(StartSignal{}));
    }
    tool_heartbeat(HeartbeatContext{record(), std::move(ready_tx), std::move(start_rx), hooks()});
    return ready_rx.receive_within(clock, 0);
  }
};

TEST(Heartbeat, AnsweringPageKeepsTheDeadlineAheadUntilTheClockFails) {
  Heartbeat h;
  h.clock.on_sleep([&](std::uint64_t) {
    if (h.clock.sleeps() == 10) h.clock.set_readable(false);
  });
  const std::optional<ThreadPin> ready = h.run();
  EXPECT_TRUE(ready.has_value());
  EXPECT_EQ(h.end.codes(), Codes{ToolExit::unresponsive});
  EXPECT_EQ(h.page->runs, 10);
  EXPECT_EQ(h.clock.slept_ms(), 10 * kHeartbeatPeriodMs);
  // Each answer moved the horizon 30 s past itself; no lease is left open.
  EXPECT_EQ(h.published->load(), kHeartbeatStart + 9 * kHeartbeatPeriodMs + 30'000);
  const auto leases = h.table->snapshot();  // held: the loop must not outlive it
  for (const LeaseSlot& slot : leases->slots) EXPECT_FALSE(slot.live());
}

TEST(Heartbeat, ABlockedUiThreadEndsTheViewer30SecondsAfterTheFirstUnansweredProbe) {
  Heartbeat h;
  h.run_probes_at_once = false;  // the UI thread never runs them
  h.run();
  EXPECT_EQ(h.end.codes(), Codes{ToolExit::unresponsive});
  // Four leases, then busy cycles until the oldest lease's deadline passes.
  EXPECT_EQ(h.ui_queue.size(), 4u);
  EXPECT_EQ(h.clock.now(), kHeartbeatStart + 30'000);
}

TEST(Probe, AWrongAnswerEndsTheViewerAtOnce) {
  struct Case {
    const char* name;
    std::string answer;
    int code;
    bool starts;
  };
  const Case cases[] = {{"one", "1", 0, true},
                        {"quoted zero", "\"0\"", 0, true},
                        {"failing completion", "0", -2147467259, true},
                        {"script not started", "0", 0, false},
                        {"right answer", "0", 0, true}};
  for (const Case& c : cases) {
    Heartbeat h;
    h.page = std::make_shared<AnsweringPage>(c.answer, c.code);
    h.page->start_ok = c.starts;
    ASSERT_EQ(h.table->start_tool_leases(kHeartbeatStart + 1), LeaseAnswer::started);
    const LeaseTicket ticket = *h.table->issue_tool_lease(kHeartbeatStart + 10, 0).ticket;
    h.clock.set(kHeartbeatStart + 20);
    probe_tool_webview(h.record(), ticket, h.page);
    EXPECT_EQ(h.page->runs, 1) << c.name;
    const bool right = std::string_view(c.name) == "right answer";
    EXPECT_EQ(h.end.codes(), right ? Codes{} : Codes{ToolExit::unresponsive}) << c.name;
  }
}

TEST(Heartbeat, AProbeThatCannotBePostedEndsTheViewer) {
  Heartbeat h;
  h.post_ok = false;
  h.run();
  EXPECT_EQ(h.end.codes(), Codes{ToolExit::unresponsive});
  EXPECT_EQ(h.page->runs, 0);
}

TEST(Heartbeat, StartupFailuresAre126) {
  {
    Heartbeat h;  // no start signal: the sender goes away unsent
    h.run(false);
    EXPECT_EQ(h.end.codes(), Codes{ToolExit::isolation_lost});
  }
  {
    Heartbeat h;
    h.pin = base::fail("not pinnable");
    EXPECT_FALSE(h.run().has_value());
    EXPECT_EQ(h.end.codes(), Codes{ToolExit::isolation_lost});
  }
  {
    Heartbeat h;  // the start deadline already passed
    h.clock.set(kHeartbeatStart + 30'000);
    h.run();
    EXPECT_EQ(h.end.codes(), Codes{ToolExit::isolation_lost});
  }
  {
    Heartbeat h;  // started twice: the lease start is refused
    ASSERT_EQ(h.table->start_tool_leases(kHeartbeatStart + 1), LeaseAnswer::started);
    h.run();
    EXPECT_EQ(h.end.codes(), Codes{ToolExit::unresponsive});
  }
}

TEST(Heartbeat, StaleOrLateProbesDoNothing) {
  Heartbeat h;
  auto record = h.record();
  ASSERT_EQ(h.table->start_tool_leases(kHeartbeatStart + 1), LeaseAnswer::started);
  const LeaseTicket ticket = *h.table->issue_tool_lease(kHeartbeatStart + 10, 0).ticket;
  LeaseTicket stale = ticket;
  stale.sequence = 99;
  probe_tool_webview(record, stale, h.page);
  EXPECT_EQ(h.page->runs, 0);
  // Late under a print window: freed, no script run, no end.
  h.print->store(kHeartbeatStart + 200'000);
  h.clock.set(kHeartbeatStart + 30'010);
  probe_tool_webview(record, ticket, h.page);
  EXPECT_EQ(h.page->runs, 0);
  EXPECT_TRUE(h.end.codes().empty());
  // Refused (deadline passed without a print window): 124.
  h.print->store(0);
  const LeaseTicket second = *h.table->issue_tool_lease(kHeartbeatStart + 20, kHeartbeatStart + 200'000).ticket;
  h.clock.set(kHeartbeatStart + 40'000);
  probe_tool_webview(record, second, h.page);
  EXPECT_EQ(h.end.codes(), Codes{ToolExit::unresponsive});
}

TEST(Probe, OnlyATimelyGoodAnswerIsReportedAsAnAnswer) {
  Heartbeat h;
  int answers = 0;
  auto record = std::make_shared<const HeartbeatRecord>(HeartbeatRecord{h.published, h.table, h.print, h.end,
                                                                        h.clock, [&answers] { ++answers; }});
  ASSERT_EQ(h.table->start_tool_leases(kHeartbeatStart + 1), LeaseAnswer::started);
  const LeaseTicket ticket = *h.table->issue_tool_lease(kHeartbeatStart + 10, 0).ticket;
  ASSERT_EQ(h.table->dispatch_tool_lease(ticket, kHeartbeatStart + 20, 0), LeaseAnswer::dispatched);
  h.clock.set(kHeartbeatStart + 30);
  confirm_tool_probe(record, ticket, 0, "0");
  EXPECT_EQ(answers, 1);
  // The same ticket again is stale; a wrong answer ends the viewer.
  confirm_tool_probe(record, ticket, 0, "0");
  EXPECT_EQ(answers, 1);
  const LeaseTicket second = *h.table->issue_tool_lease(kHeartbeatStart + 40, 0).ticket;
  ASSERT_EQ(h.table->dispatch_tool_lease(second, kHeartbeatStart + 50, 0), LeaseAnswer::dispatched);
  confirm_tool_probe(record, second, 0, "1");
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(h.end.codes(), Codes{ToolExit::unresponsive});
}

TEST(ReadyWait, WaitsAtMostFiveSecondsThen126) {
  struct Case {
    const char* name;
    bool send;
    bool drop_sender;
    std::uint64_t deadline;
    bool readable;
    bool ok;
    std::vector<std::uint64_t> waits;
  };
  const Case cases[] = {
      {"in time", true, false, kHeartbeatStart + 60'000, true, true, {}},
      {"never, deadline far", false, false, kHeartbeatStart + 60'000, true, false, {5'000}},
      {"never, deadline near", false, false, kHeartbeatStart + 1'200, true, false, {1'200}},
      {"sender gone", false, true, kHeartbeatStart + 60'000, true, false, {}},
      {"deadline passed", true, false, kHeartbeatStart, true, false, {}},
      {"no clock", true, false, kHeartbeatStart + 60'000, false, false, {}},
  };
  for (const Case& c : cases) {
    FakeAwakeClock clock(kHeartbeatStart);
    clock.set_readable(c.readable);
    RecordingTerminator end;
    auto [tx, rx] = make_tool_channel<ThreadPin>();
    if (c.send) {
      ASSERT_TRUE(tx.send(ThreadPin{}));
    }
    if (c.drop_sender) {
      auto dropped = std::move(tx);
    }
    const DeadlineCell deadline = make_deadline_cell(c.deadline);
    EXPECT_EQ(wait_for_tool_thread_ready(std::move(rx), deadline, clock, end), c.ok) << c.name;
    EXPECT_EQ(end.codes(), c.ok ? Codes{} : Codes{ToolExit::isolation_lost}) << c.name;
    EXPECT_EQ(clock.waits(), c.waits) << c.name;
  }
}

TEST(HeartbeatThread, StartsReportsAndRunsUntilItsProbeCannotBePosted) {
  // The real thread, with the real clock: it ends at its first lease. The
  // terminator lives as long as the thread's hooks, which outlive the test.
  auto shared_end = std::make_shared<RecordingTerminator>();
  RecordingTerminator& end = *shared_end;
  DeadlineCell published = make_deadline_cell(0);
  DeadlineCell print = make_deadline_cell(0);
  AwakeClock& clock = system_awake_clock();
  const std::uint64_t now = *clock.awake_ms();
  auto table = std::make_shared<ToolLeaseTable>(now, published);
  auto record = std::make_shared<const HeartbeatRecord>(HeartbeatRecord{published, table, print, end, clock});
  HeartbeatHooks hooks{.pin = [shared_end] { return base::Result<ThreadPin>(ThreadPin{.thread_id = 7}); },
                       .post_to_ui = [](std::move_only_function<void()>) { return false; },
                       .target = std::make_shared<AnsweringPage>("0")};
  std::optional<ToolSender<StartSignal>> start = spawn_tool_heartbeat(std::move(hooks), record);
  ASSERT_TRUE(start.has_value());
  EXPECT_TRUE(end.codes().empty());
  signal_tool_heartbeat_start(std::move(*start), end);
  EXPECT_EQ(end.wait_for_end(), ToolExit::unresponsive);
  EXPECT_TRUE(table->snapshot()->started);
}

TEST(HeartbeatThread, AThreadThatCannotPinIsNotReady) {
  auto shared_end = std::make_shared<RecordingTerminator>();
  RecordingTerminator& end = *shared_end;
  DeadlineCell published = make_deadline_cell(0);
  AwakeClock& clock = system_awake_clock();
  auto table = std::make_shared<ToolLeaseTable>(*clock.awake_ms(), published);
  auto record = std::make_shared<const HeartbeatRecord>(
      HeartbeatRecord{published, table, make_deadline_cell(0), end, clock});
  HeartbeatHooks hooks{.pin = [shared_end] { return base::Result<ThreadPin>(base::fail("no")); },
                       .post_to_ui = [](std::move_only_function<void()>) { return true; },
                       .target = std::make_shared<AnsweringPage>("0")};
  EXPECT_FALSE(spawn_tool_heartbeat(std::move(hooks), record).has_value());
  EXPECT_EQ(end.wait_for_end(), ToolExit::isolation_lost);
}

}  // namespace
}  // namespace orlix::tool
