#include "core/tool/lease_table.hpp"

#include <gtest/gtest.h>

namespace orlix::tool {
namespace {

constexpr std::uint64_t kStart = 1'000'000;

// A table created at kStart with its leases started at kStart + 10.
struct Table {
  DeadlineCell published = make_deadline_cell(0);
  ToolLeaseTable table{kStart, published};
  Table() { EXPECT_EQ(table.start_tool_leases(kStart + 10), LeaseAnswer::started); }

  LeaseTicket issue(std::uint64_t now, std::uint64_t print = 0) {
    IssueResult r = table.issue_tool_lease(now, print);
    EXPECT_EQ(r.answer, LeaseAnswer::issued);
    return r.ticket.value_or(LeaseTicket{});
  }
  std::uint64_t horizon() { return table.snapshot()->horizon; }
};

TEST(LeaseTable, CreationPublishesThirtySecondsAhead) {
  DeadlineCell published = make_deadline_cell(0);
  ToolLeaseTable table(kStart, published);
  EXPECT_EQ(published->load(), kStart + 30'000);
  const auto s = table.snapshot();
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->started);
  EXPECT_EQ(s->sequence, 0u);
  for (const LeaseSlot& slot : s->slots) EXPECT_FALSE(slot.live());
}

TEST(LeaseTable, StartAndPreStartHorizon) {
  DeadlineCell published = make_deadline_cell(0);
  ToolLeaseTable table(kStart, published);
  // Leases cannot be issued before they are started.
  EXPECT_EQ(table.issue_tool_lease(kStart + 1, 0).answer, LeaseAnswer::refused);
  EXPECT_EQ(table.extend_tool_start_horizon(0), LeaseAnswer::refused);
  EXPECT_EQ(table.extend_tool_start_horizon(kStart + 30'000), LeaseAnswer::refused);  // already past
  EXPECT_EQ(table.extend_tool_start_horizon(kStart + 100), LeaseAnswer::extended);
  EXPECT_EQ(published->load(), kStart + 60'100);
  // The start shortens the pre-start horizon to now + 30,000.
  EXPECT_EQ(table.start_tool_leases(kStart + 200), LeaseAnswer::started);
  EXPECT_EQ(published->load(), kStart + 30'200);
  EXPECT_EQ(table.start_tool_leases(kStart + 300), LeaseAnswer::refused);
  EXPECT_EQ(table.extend_tool_start_horizon(kStart + 300), LeaseAnswer::refused);
}

TEST(LeaseTable, StartRefusals) {
  struct Case {
    std::uint64_t now;
    LeaseAnswer want;
  };
  const Case cases[] = {
      {0, LeaseAnswer::refused},
      {kStart + 30'000, LeaseAnswer::refused},  // at the deadline
      {kStart + 29'999, LeaseAnswer::started},
  };
  for (const Case& c : cases) {
    DeadlineCell published = make_deadline_cell(0);
    ToolLeaseTable table(kStart, published);
    EXPECT_EQ(table.start_tool_leases(c.now), c.want) << c.now;
  }
  // now + 30,000 would overflow.
  DeadlineCell published = make_deadline_cell(0);
  ToolLeaseTable late(UINT64_MAX - 40'000, published);
  EXPECT_EQ(late.start_tool_leases(UINT64_MAX - 29'999), LeaseAnswer::refused);
}

TEST(LeaseTable, SlotChoiceAndBusy) {
  Table t;
  const LeaseTicket first = t.issue(kStart + 20);
  EXPECT_EQ(first.index, 0);
  EXPECT_EQ(first.sequence, 1u);
  EXPECT_EQ(first.deadline_ms, kStart + 30'020);
  const LeaseTicket second = t.issue(kStart + 30);
  const LeaseTicket third = t.issue(kStart + 40);
  EXPECT_EQ(third.index, 2);
  // Free slot 1: with slots 0 and 2 live the next lease takes slot 1.
  ASSERT_EQ(t.table.dispatch_tool_lease(second, kStart + 50, 0), LeaseAnswer::dispatched);
  ASSERT_EQ(t.table.confirm_tool_lease(second, kStart + 60, 0, 0, "0"), LeaseAnswer::confirmed);
  const LeaseTicket fourth = t.issue(kStart + 70);
  EXPECT_EQ(fourth.index, 1);
  EXPECT_EQ(fourth.sequence, 4u);
  t.issue(kStart + 80);  // slot 3

  const auto before = t.table.snapshot();
  EXPECT_EQ(t.table.issue_tool_lease(kStart + 90, 0).answer, LeaseAnswer::busy);
  const auto after = t.table.snapshot();
  EXPECT_EQ(after->sequence, before->sequence);
  // The oldest live lease bounds the published deadline.
  EXPECT_EQ(t.published->load(), first.deadline_ms);
}

TEST(LeaseTable, IssueRefusals) {
  Table t;
  EXPECT_EQ(t.table.issue_tool_lease(0, 0).answer, LeaseAnswer::refused);
  EXPECT_EQ(t.table.issue_tool_lease(kStart + 30'010, 0).answer, LeaseAnswer::refused);
  // A print window holds the deadline up.
  EXPECT_EQ(t.table.issue_tool_lease(kStart + 30'010, kStart + 120'000).answer, LeaseAnswer::issued);
}

TEST(LeaseTable, DispatchAnswers) {
  Table t;
  const LeaseTicket ticket = t.issue(kStart + 100);
  LeaseTicket wrong = ticket;
  wrong.sequence += 1;
  LeaseTicket out_of_range = ticket;
  out_of_range.index = 4;
  EXPECT_EQ(t.table.dispatch_tool_lease(wrong, kStart + 200, 0), LeaseAnswer::stale);
  EXPECT_EQ(t.table.dispatch_tool_lease(out_of_range, kStart + 200, 0), LeaseAnswer::stale);
  EXPECT_EQ(t.table.dispatch_tool_lease(ticket, 0, 0), LeaseAnswer::refused);
  EXPECT_EQ(t.table.dispatch_tool_lease(ticket, kStart + 99, 0), LeaseAnswer::refused);  // before its issue
  EXPECT_EQ(t.table.dispatch_tool_lease(ticket, kStart + 200, 0), LeaseAnswer::dispatched);
  EXPECT_EQ(t.table.dispatch_tool_lease(ticket, kStart + 300, 0), LeaseAnswer::stale);  // already dispatched

  // Past its own deadline, but within a print window: freed as late.
  const LeaseTicket slow = t.issue(kStart + 400);
  EXPECT_EQ(t.table.dispatch_tool_lease(slow, kStart + 30'400, kStart + 200'000), LeaseAnswer::late);
  EXPECT_FALSE(t.table.snapshot()->slots[slow.index].live());
}

TEST(LeaseTable, ConfirmationAnswers) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> reply;
    int code;
    std::string_view text;
    LeaseAnswer want;
  };
  const Case cases[] = {
      {"good", kStart + 1'000, 0, "0", LeaseAnswer::confirmed},
      {"one", kStart + 1'000, 0, "1", LeaseAnswer::refused},
      {"quoted zero", kStart + 1'000, 0, "\"0\"", LeaseAnswer::refused},
      {"failing code", kStart + 1'000, -2147467259, "0", LeaseAnswer::refused},
      {"no clock", std::nullopt, 0, "0", LeaseAnswer::refused},
      {"zero time", 0, 0, "0", LeaseAnswer::refused},
      {"before dispatch", kStart + 199, 0, "0", LeaseAnswer::refused},
      {"at the deadline", kStart + 30'100, 0, "0", LeaseAnswer::refused},
  };
  for (const Case& c : cases) {
    Table t;
    const LeaseTicket ticket = t.issue(kStart + 100);
    ASSERT_EQ(t.table.dispatch_tool_lease(ticket, kStart + 200, 0), LeaseAnswer::dispatched);
    EXPECT_EQ(t.table.confirm_tool_lease(ticket, c.reply, 0, c.code, c.text), c.want) << c.name;
  }
}

TEST(LeaseTable, AStaleConfirmationNeverFailsWhateverItSays) {
  Table t;
  const LeaseTicket old = t.issue(kStart + 100);
  ASSERT_EQ(t.table.dispatch_tool_lease(old, kStart + 200, 0), LeaseAnswer::dispatched);
  ASSERT_EQ(t.table.confirm_tool_lease(old, kStart + 300, 0, 0, "0"), LeaseAnswer::confirmed);
  // Slot 0 is reissued: the old ticket no longer matches.
  const LeaseTicket reissued = t.issue(kStart + 400);
  ASSERT_EQ(reissued.index, old.index);
  const auto before = t.table.snapshot();
  EXPECT_EQ(t.table.confirm_tool_lease(old, kStart + 500, 0, 1, "1"), LeaseAnswer::stale);
  EXPECT_EQ(t.table.confirm_tool_lease(old, std::nullopt, 0, 0, "\"0\""), LeaseAnswer::stale);
  EXPECT_EQ(t.table.snapshot()->slots[0].sequence, before->slots[0].sequence);
  EXPECT_EQ(t.table.snapshot()->horizon, before->horizon);
}

TEST(LeaseTable, NeverDispatchedLeaseCannotBeConfirmed) {
  Table t;
  const LeaseTicket ticket = t.issue(kStart + 100);
  EXPECT_EQ(t.table.confirm_tool_lease(ticket, kStart + 200, 0, 0, "0"), LeaseAnswer::refused);
}

TEST(LeaseTable, ATimelyAnswerMovesTheHorizonALateOneDoesNot) {
  Table t;
  const LeaseTicket ticket = t.issue(kStart + 100);
  ASSERT_EQ(t.table.dispatch_tool_lease(ticket, kStart + 200, 0), LeaseAnswer::dispatched);
  ASSERT_EQ(t.table.confirm_tool_lease(ticket, kStart + 5'000, 0, 0, "0"), LeaseAnswer::confirmed);
  EXPECT_EQ(t.horizon(), kStart + 35'000);
  EXPECT_EQ(t.published->load(), kStart + 35'000);

  // Under a print window a reply after the lease's own deadline frees the
  // slot and leaves the horizon where it was.
  const std::uint64_t print = kStart + 200'000;
  const LeaseTicket slow = t.issue(kStart + 6'000, print);
  ASSERT_EQ(t.table.dispatch_tool_lease(slow, kStart + 6'100, print), LeaseAnswer::dispatched);
  EXPECT_EQ(t.table.confirm_tool_lease(slow, kStart + 40'000, print, 0, "0"), LeaseAnswer::late);
  EXPECT_EQ(t.horizon(), kStart + 35'000);
  EXPECT_FALSE(t.table.snapshot()->slots[slow.index].live());
}

TEST(LeaseTable, AnUnansweredLeaseBoundsTheDeadline) {
  Table t;
  const LeaseTicket stuck = t.issue(kStart + 100);
  ASSERT_EQ(t.table.dispatch_tool_lease(stuck, kStart + 200, 0), LeaseAnswer::dispatched);
  const LeaseTicket next = t.issue(kStart + 2'100);
  ASSERT_EQ(t.table.dispatch_tool_lease(next, kStart + 2'200, 0), LeaseAnswer::dispatched);
  ASSERT_EQ(t.table.confirm_tool_lease(next, kStart + 2'300, 0, 0, "0"), LeaseAnswer::confirmed);
  // The horizon moved, but the stuck lease still ends the viewer 30 s after its issue.
  EXPECT_EQ(t.horizon(), kStart + 32'300);
  EXPECT_EQ(t.published->load(), stuck.deadline_ms);
}

TEST(PrintDeadline, IsAPlainStore) {
  std::atomic<std::uint64_t> print{0};
  set_print_deadline(print, kStart + 50'000);
  EXPECT_EQ(print.load(), kStart + 170'000);
  // An earlier window set later replaces a later one.
  set_print_deadline(print, kStart);
  EXPECT_EQ(print.load(), kStart + 120'000);
  set_print_deadline(print, std::nullopt);  // unreadable clock: unchanged
  EXPECT_EQ(print.load(), kStart + 120'000);
}

}  // namespace
}  // namespace orlix::tool
