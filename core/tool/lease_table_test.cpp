/*
 * Drives the lease table with hand-picked clock values, so no test waits or reads a real clock.
 * Most tests build a Table fixture whose leases are already started, take tickets from its issue
 * helper and pass them to dispatch and confirm. Results are checked through the returned answer,
 * the shared published cell and the snapshot. Times are offsets from one base, and many sit
 * exactly on a deadline or one millisecond from it, because reaching a deadline already counts as
 * passing it.
 */
#include "core/tool/lease_table.hpp"

#include <gtest/gtest.h>

namespace orlix::tool {
namespace {

// Nonzero, since the operations refuse a reading of 0.
constexpr std::uint64_t kLeaseStart = 1'000'000;

// A table created at kLeaseStart with its leases started at kLeaseStart + 10.
struct Table {
  // Declared before table because members initialize in declaration order and the table's
  // initializer copies this pointer.
  DeadlineCell published = make_deadline_cell(0);
  ToolLeaseTable table{kLeaseStart, published};
  // Starting at +10 puts the horizon at +30,010, the value the refusal tests below rely on.
  Table() { EXPECT_EQ(table.start_tool_leases(kLeaseStart + 10), LeaseAnswer::started); }

  LeaseTicket issue(std::uint64_t now, std::uint64_t print = 0) {
    IssueResult r = table.issue_tool_lease(now, print);
    EXPECT_EQ(r.answer, LeaseAnswer::issued);
    // Falls back to a default ticket, so a failed issue is reported by the expectation above and
    // not by reading an empty optional.
    return r.ticket.value_or(LeaseTicket{});
  }
  std::uint64_t horizon() { return table.snapshot()->horizon; }
};

// The cell starts at 0, so the value read back can only come from the constructor's store.
TEST(LeaseTable, CreationPublishesThirtySecondsAhead) {
  DeadlineCell published = make_deadline_cell(0);
  ToolLeaseTable table(kLeaseStart, published);
  EXPECT_EQ(published->load(), kLeaseStart + 30'000);
  const auto s = table.snapshot();
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->started);
  EXPECT_EQ(s->sequence, 0u);
  for (const LeaseSlot& slot : s->slots) EXPECT_FALSE(slot.live());
}

TEST(LeaseTable, StartAndPreStartHorizon) {
  DeadlineCell published = make_deadline_cell(0);
  ToolLeaseTable table(kLeaseStart, published);
  // Leases cannot be issued before they are started.
  EXPECT_EQ(table.issue_tool_lease(kLeaseStart + 1, 0).answer, LeaseAnswer::refused);
  EXPECT_EQ(table.extend_tool_start_horizon(0), LeaseAnswer::refused);
  // The initial horizon is exactly +30,000, and the comparison is now >= deadline.
  EXPECT_EQ(table.extend_tool_start_horizon(kLeaseStart + 30'000), LeaseAnswer::refused);  // already past
  EXPECT_EQ(table.extend_tool_start_horizon(kLeaseStart + 100), LeaseAnswer::extended);
  // 100 + 60,000, counted from the call and not added to the old horizon.
  EXPECT_EQ(published->load(), kLeaseStart + 60'100);
  // The start shortens the pre-start horizon to now + 30,000.
  EXPECT_EQ(table.start_tool_leases(kLeaseStart + 200), LeaseAnswer::started);
  // 200 + 30,000 replaces the 60,100 set above.
  EXPECT_EQ(published->load(), kLeaseStart + 30'200);
  // Both calls are well before the deadline, so only the started flag can refuse them.
  EXPECT_EQ(table.start_tool_leases(kLeaseStart + 300), LeaseAnswer::refused);
  EXPECT_EQ(table.extend_tool_start_horizon(kLeaseStart + 300), LeaseAnswer::refused);
}

TEST(LeaseTable, StartRefusals) {
  struct Case {
    std::uint64_t now;
    LeaseAnswer want;
  };
  const Case cases[] = {
      {0, LeaseAnswer::refused},
      {kLeaseStart + 30'000, LeaseAnswer::refused},  // at the deadline
      {kLeaseStart + 29'999, LeaseAnswer::started},
  };
  // Each case needs its own table, because a successful start would make the next one fail.
  for (const Case& c : cases) {
    DeadlineCell published = make_deadline_cell(0);
    ToolLeaseTable table(kLeaseStart, published);
    EXPECT_EQ(table.start_tool_leases(c.now), c.want) << c.now;
  }
  // now + 30,000 would overflow.
  DeadlineCell published = make_deadline_cell(0);
  // The horizon here is UINT64_MAX - 10,000, later than the start time below, so the deadline test
  // passes and the overflow guard is what refuses.
  ToolLeaseTable late(UINT64_MAX - 40'000, published);
  EXPECT_EQ(late.start_tool_leases(UINT64_MAX - 29'999), LeaseAnswer::refused);
}

// Slots are taken lowest index first and reused, while sequence numbers only grow. The test then
// fills all four slots to reach busy.
TEST(LeaseTable, SlotChoiceAndBusy) {
  Table t;
  const LeaseTicket first = t.issue(kLeaseStart + 20);
  EXPECT_EQ(first.index, 0);
  EXPECT_EQ(first.sequence, 1u);
  EXPECT_EQ(first.deadline_ms, kLeaseStart + 30'020);
  const LeaseTicket second = t.issue(kLeaseStart + 30);
  const LeaseTicket third = t.issue(kLeaseStart + 40);
  EXPECT_EQ(third.index, 2);
  // Free slot 1: with slots 0 and 2 live the next lease takes slot 1.
  ASSERT_EQ(t.table.dispatch_tool_lease(second, kLeaseStart + 50, 0), LeaseAnswer::dispatched);
  ASSERT_EQ(t.table.confirm_tool_lease(second, kLeaseStart + 60, 0, 0, "0"), LeaseAnswer::confirmed);
  const LeaseTicket fourth = t.issue(kLeaseStart + 70);
  EXPECT_EQ(fourth.index, 1);
  // Three leases came before, so the sequence is 4 although the slot index is 1.
  EXPECT_EQ(fourth.sequence, 4u);
  t.issue(kLeaseStart + 80);  // slot 3

  const auto before = t.table.snapshot();
  EXPECT_EQ(t.table.issue_tool_lease(kLeaseStart + 90, 0).answer, LeaseAnswer::busy);
  const auto after = t.table.snapshot();
  // A busy answer must not use up a sequence number.
  EXPECT_EQ(after->sequence, before->sequence);
  // The oldest live lease bounds the published deadline.
  EXPECT_EQ(t.published->load(), first.deadline_ms);
}

TEST(LeaseTable, IssueRefusals) {
  Table t;
  EXPECT_EQ(t.table.issue_tool_lease(0, 0).answer, LeaseAnswer::refused);
  // Equal to the horizon set by the start at +10, hence refused.
  EXPECT_EQ(t.table.issue_tool_lease(kLeaseStart + 30'010, 0).answer, LeaseAnswer::refused);
  // A print window holds the deadline up.
  EXPECT_EQ(t.table.issue_tool_lease(kLeaseStart + 30'010, kLeaseStart + 120'000).answer, LeaseAnswer::issued);
}

// The failed attempts come first on purpose: stale and refused answers leave the lease issued, so
// the same ticket can still be dispatched afterwards.
TEST(LeaseTable, DispatchAnswers) {
  Table t;
  const LeaseTicket ticket = t.issue(kLeaseStart + 100);
  LeaseTicket wrong = ticket;
  wrong.sequence += 1;
  LeaseTicket out_of_range = ticket;
  // One past the last slot, so this must be caught before the slot array is indexed.
  out_of_range.index = 4;
  EXPECT_EQ(t.table.dispatch_tool_lease(wrong, kLeaseStart + 200, 0), LeaseAnswer::stale);
  EXPECT_EQ(t.table.dispatch_tool_lease(out_of_range, kLeaseStart + 200, 0), LeaseAnswer::stale);
  EXPECT_EQ(t.table.dispatch_tool_lease(ticket, 0, 0), LeaseAnswer::refused);
  EXPECT_EQ(t.table.dispatch_tool_lease(ticket, kLeaseStart + 99, 0), LeaseAnswer::refused);  // before its issue
  EXPECT_EQ(t.table.dispatch_tool_lease(ticket, kLeaseStart + 200, 0), LeaseAnswer::dispatched);
  EXPECT_EQ(t.table.dispatch_tool_lease(ticket, kLeaseStart + 300, 0), LeaseAnswer::stale);  // already dispatched

  // Past its own deadline, but within a print window: freed as late.
  const LeaseTicket slow = t.issue(kLeaseStart + 400);
  // The lease was issued at +400, so +30,400 is its own deadline exactly, and that already counts
  // as late.
  EXPECT_EQ(t.table.dispatch_tool_lease(slow, kLeaseStart + 30'400, kLeaseStart + 200'000), LeaseAnswer::late);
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
  // The lease below is issued at +100 and dispatched at +200, so +199 is one millisecond before
  // dispatch. At +30,100 the answer is refused and not late, because without a print window the
  // horizon of +30,010 has already passed.
  const Case cases[] = {
      {"good", kLeaseStart + 1'000, 0, "0", LeaseAnswer::confirmed},
      {"one", kLeaseStart + 1'000, 0, "1", LeaseAnswer::refused},
      {"quoted zero", kLeaseStart + 1'000, 0, "\"0\"", LeaseAnswer::refused},
      {"failing code", kLeaseStart + 1'000, -2147467259, "0", LeaseAnswer::refused},
      {"no clock", std::nullopt, 0, "0", LeaseAnswer::refused},
      {"zero time", 0, 0, "0", LeaseAnswer::refused},
      {"before dispatch", kLeaseStart + 199, 0, "0", LeaseAnswer::refused},
      {"at the deadline", kLeaseStart + 30'100, 0, "0", LeaseAnswer::refused},
  };
  for (const Case& c : cases) {
    // A fresh table per case, since a confirmed lease frees its slot and would turn the next reply
    // stale.
    Table t;
    const LeaseTicket ticket = t.issue(kLeaseStart + 100);
    ASSERT_EQ(t.table.dispatch_tool_lease(ticket, kLeaseStart + 200, 0), LeaseAnswer::dispatched);
    EXPECT_EQ(t.table.confirm_tool_lease(ticket, c.reply, 0, c.code, c.text), c.want) << c.name;
  }
}

TEST(LeaseTable, AStaleConfirmationNeverFailsWhateverItSays) {
  Table t;
  const LeaseTicket old = t.issue(kLeaseStart + 100);
  ASSERT_EQ(t.table.dispatch_tool_lease(old, kLeaseStart + 200, 0), LeaseAnswer::dispatched);
  ASSERT_EQ(t.table.confirm_tool_lease(old, kLeaseStart + 300, 0, 0, "0"), LeaseAnswer::confirmed);
  // Slot 0 is reissued: the old ticket no longer matches.
  const LeaseTicket reissued = t.issue(kLeaseStart + 400);
  ASSERT_EQ(reissued.index, old.index);
  const auto before = t.table.snapshot();
  // A failing code, a wrong text and, in the next call, a missing clock would each be refused for
  // a current lease; stale shows that the ticket is compared first.
  EXPECT_EQ(t.table.confirm_tool_lease(old, kLeaseStart + 500, 0, 1, "1"), LeaseAnswer::stale);
  EXPECT_EQ(t.table.confirm_tool_lease(old, std::nullopt, 0, 0, "\"0\""), LeaseAnswer::stale);
  EXPECT_EQ(t.table.snapshot()->slots[0].sequence, before->slots[0].sequence);
  EXPECT_EQ(t.table.snapshot()->horizon, before->horizon);
}

TEST(LeaseTable, NeverDispatchedLeaseCannotBeConfirmed) {
  Table t;
  const LeaseTicket ticket = t.issue(kLeaseStart + 100);
  // Time, code and text are all acceptable, so the issued state alone causes the refusal.
  EXPECT_EQ(t.table.confirm_tool_lease(ticket, kLeaseStart + 200, 0, 0, "0"), LeaseAnswer::refused);
}

TEST(LeaseTable, ATimelyAnswerMovesTheHorizonALateOneDoesNot) {
  Table t;
  const LeaseTicket ticket = t.issue(kLeaseStart + 100);
  ASSERT_EQ(t.table.dispatch_tool_lease(ticket, kLeaseStart + 200, 0), LeaseAnswer::dispatched);
  ASSERT_EQ(t.table.confirm_tool_lease(ticket, kLeaseStart + 5'000, 0, 0, "0"), LeaseAnswer::confirmed);
  // The reply at +5,000 plus 30,000, which is later than the +30,010 from the start.
  EXPECT_EQ(t.horizon(), kLeaseStart + 35'000);
  EXPECT_EQ(t.published->load(), kLeaseStart + 35'000);

  // Under a print window a reply after the lease's own deadline frees the
  // slot and leaves the horizon where it was.
  const std::uint64_t print = kLeaseStart + 200'000;
  const LeaseTicket slow = t.issue(kLeaseStart + 6'000, print);
  ASSERT_EQ(t.table.dispatch_tool_lease(slow, kLeaseStart + 6'100, print), LeaseAnswer::dispatched);
  // This lease expires at +36,000. The reply at +40,000 is past that but inside the print window,
  // so it is late and not refused.
  EXPECT_EQ(t.table.confirm_tool_lease(slow, kLeaseStart + 40'000, print, 0, "0"), LeaseAnswer::late);
  EXPECT_EQ(t.horizon(), kLeaseStart + 35'000);
  EXPECT_FALSE(t.table.snapshot()->slots[slow.index].live());
}

TEST(LeaseTable, AnUnansweredLeaseBoundsTheDeadline) {
  Table t;
  const LeaseTicket stuck = t.issue(kLeaseStart + 100);
  ASSERT_EQ(t.table.dispatch_tool_lease(stuck, kLeaseStart + 200, 0), LeaseAnswer::dispatched);
  const LeaseTicket next = t.issue(kLeaseStart + 2'100);
  ASSERT_EQ(t.table.dispatch_tool_lease(next, kLeaseStart + 2'200, 0), LeaseAnswer::dispatched);
  ASSERT_EQ(t.table.confirm_tool_lease(next, kLeaseStart + 2'300, 0, 0, "0"), LeaseAnswer::confirmed);
  // The horizon moved, but the stuck lease still ends the viewer 30 s after its issue.
  EXPECT_EQ(t.horizon(), kLeaseStart + 32'300);
  // The confirmed reply at +2,300 moves the horizon to +32,300, but the unanswered lease from +100
  // holds the minimum at +30,100.
  EXPECT_EQ(t.published->load(), stuck.deadline_ms);
}

TEST(PrintDeadline, IsAPlainStore) {
  std::atomic<std::uint64_t> print{0};
  set_print_deadline(print, kLeaseStart + 50'000);
  // 50,000 + 120,000.
  EXPECT_EQ(print.load(), kLeaseStart + 170'000);
  // An earlier window set later replaces a later one.
  set_print_deadline(print, kLeaseStart);
  EXPECT_EQ(print.load(), kLeaseStart + 120'000);
  set_print_deadline(print, std::nullopt);  // unreadable clock: unchanged
  EXPECT_EQ(print.load(), kLeaseStart + 120'000);
}

}  // namespace
}  // namespace orlix::tool
