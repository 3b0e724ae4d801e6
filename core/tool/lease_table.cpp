/*
 * Keeps a fixed set of lease slots and a horizon in one locked snapshot, and derives from them the
 * deadline published to an atomic cell. Operations follow one pattern: lock, test the time and the
 * ticket, change the state, publish the recomputed deadline. Leases must be started before one is
 * issued, and a ticket then goes through dispatch and confirm in that order. Refusals return
 * before any field is changed, so a refused lease stays live and keeps bounding the deadline.
 */
#include "core/tool/lease_table.hpp"

#include <algorithm>
#include <limits>

namespace orlix::tool {
namespace {

// Sums are tested as now > kMax - length, because now + length itself could wrap to a small
// deadline.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

using State = ToolLeaseTable::Snapshot;

std::uint64_t current_deadline(const State& s) {
  std::uint64_t deadline = s.horizon;
  for (const LeaseSlot& slot : s.slots) {
    // Freeing a slot changes only its state, so a free slot still holds an old deadline that must
    // not enter the minimum.
    if (slot.live()) deadline = std::min(deadline, slot.deadline_ms);
  }
  return deadline;
}

// Only decides whether an operation is still in time; the published cell gets the current deadline
// without the print part.
std::uint64_t effective_deadline(const State& s, std::uint64_t print_deadline) {
  return std::max(current_deadline(s), print_deadline);
}

// The caller must have checked ticket.index against kLeaseSlots, since it indexes the array
// directly.
bool matches(const State& s, const LeaseTicket& ticket) {
  const LeaseSlot& slot = s.slots[ticket.index];
  return slot.live() && slot.index == ticket.index && slot.sequence == ticket.sequence &&
         slot.issued_ms == ticket.issued_ms && slot.deadline_ms == ticket.deadline_ms;
}

}  // namespace

DeadlineCell make_deadline_cell(std::uint64_t value) {
  return std::make_shared<std::atomic<std::uint64_t>>(value);
}

void set_print_deadline(std::atomic<std::uint64_t>& print_deadline, std::optional<std::uint64_t> now_ms) {
  if (!now_ms) return;
  print_deadline.store(*now_ms > kMax - kPrintWindowMs ? kMax : *now_ms + kPrintWindowMs);
}

// The parameter is moved from, so the body must go through published_, which must not be null.
ToolLeaseTable::ToolLeaseTable(std::uint64_t now_ms, DeadlineCell published) : published_(std::move(published)) {
  State initial;
  for (std::size_t i = 0; i < kLeaseSlots; ++i) initial.slots[i].index = static_cast<std::uint8_t>(i);
  initial.horizon = now_ms > kMax - kInitialHorizonMs ? kMax : now_ms + kInitialHorizonMs;
  published_->store(initial.horizon);
  auto guard = state_.lock();
  ORLIX_ASSERT(guard.has_value());
  **guard = initial;
}

LeaseAnswer ToolLeaseTable::extend_tool_start_horizon(std::uint64_t now_ms) {
  auto guard = state_.lock();
  if (!guard) return LeaseAnswer::refused;
  State& s = **guard;
  // A deadline already reached cannot be revived. No lease can be live before the start, so the
  // current deadline here is the horizon itself.
  if (now_ms == 0 || now_ms >= current_deadline(s) || s.started || now_ms > kMax - kPreStartExtensionMs) {
    return LeaseAnswer::refused;
  }
  s.horizon = now_ms + kPreStartExtensionMs;
  published_->store(current_deadline(s));
  return LeaseAnswer::extended;
}

LeaseAnswer ToolLeaseTable::start_tool_leases(std::uint64_t now_ms) {
  auto guard = state_.lock();
  if (!guard) return LeaseAnswer::refused;
  State& s = **guard;
  if (now_ms == 0 || now_ms >= current_deadline(s) || now_ms > kMax - kStartHorizonMs || s.started) {
    return LeaseAnswer::refused;
  }
  // Replaces, so a longer pre-start horizon is shortened.
  s.horizon = now_ms + kStartHorizonMs;
  s.started = true;
  published_->store(current_deadline(s));
  return LeaseAnswer::started;
}

IssueResult ToolLeaseTable::issue_tool_lease(std::uint64_t now_ms, std::uint64_t print_deadline_ms) {
  auto guard = state_.lock();
  if (!guard) return {};
  State& s = **guard;
  // Uses the effective deadline, so heartbeats can still get leases during a print window after
  // the current deadline has passed.
  if (now_ms == 0 || !s.started || now_ms >= effective_deadline(s, print_deadline_ms)) return {};
  const auto free_slot =
      std::find_if(s.slots.begin(), s.slots.end(), [](const LeaseSlot& slot) { return !slot.live(); });
  if (free_slot == s.slots.end()) {
    published_->store(current_deadline(s));
    return {LeaseAnswer::busy, std::nullopt};
  }
  // Sequence numbers are never reused, which is what makes an old ticket stale once its slot holds
  // a new lease.
  if (now_ms > kMax - kLeaseLengthMs || s.sequence == kMax) return {};
  s.sequence += 1;
  LeaseSlot& slot = *free_slot;
  slot.state = LeaseState::issued;
  slot.index = static_cast<std::uint8_t>(free_slot - s.slots.begin());
  slot.sequence = s.sequence;
  slot.issued_ms = now_ms;
  slot.deadline_ms = now_ms + kLeaseLengthMs;
  slot.dispatched_ms = 0;
  published_->store(current_deadline(s));
  return {LeaseAnswer::issued, LeaseTicket{slot.index, slot.sequence, slot.issued_ms, slot.deadline_ms}};
}

LeaseAnswer ToolLeaseTable::dispatch_tool_lease(const LeaseTicket& ticket, std::uint64_t now_ms,
                                                std::uint64_t print_deadline_ms) {
  auto guard = state_.lock();
  if (!guard) return LeaseAnswer::refused;
  State& s = **guard;
  // The range test must precede the slot read. Requiring the issued state makes a second dispatch
  // of one ticket stale.
  if (ticket.index >= kLeaseSlots || s.slots[ticket.index].state != LeaseState::issued || !matches(s, ticket)) {
    published_->store(current_deadline(s));
    return LeaseAnswer::stale;
  }
  if (now_ms == 0 || now_ms >= effective_deadline(s, print_deadline_ms) || now_ms < ticket.issued_ms) {
    return LeaseAnswer::refused;
  }
  LeaseSlot& slot = s.slots[ticket.index];
  LeaseAnswer answer;
  if (now_ms < ticket.deadline_ms) {
    slot.state = LeaseState::dispatched;
    slot.dispatched_ms = now_ms;
    answer = LeaseAnswer::dispatched;
  } else {
    // Reached only under a print window: a live lease keeps the current deadline at or below its
    // own, so without one the check above would have refused.
    slot.state = LeaseState::free;
    answer = LeaseAnswer::late;
  }
  published_->store(current_deadline(s));
  return answer;
}

LeaseAnswer ToolLeaseTable::confirm_tool_lease(const LeaseTicket& ticket, std::optional<std::uint64_t> reply_ms,
                                               std::uint64_t print_deadline_ms, int completion_code,
                                               std::string_view result_text) {
  auto guard = state_.lock();
  if (!guard) return LeaseAnswer::refused;
  State& s = **guard;
  if (ticket.index >= kLeaseSlots || !matches(s, ticket)) {
    published_->store(current_deadline(s));
    return LeaseAnswer::stale;
  }
  // Comes after the ticket match, so a bad answer counts only against a current lease. The text
  // must be exactly 0, without quotes.
  if (!reply_ms || *reply_ms == 0 || completion_code != 0 || result_text != "0") return LeaseAnswer::refused;
  LeaseSlot& slot = s.slots[ticket.index];
  if (*reply_ms >= effective_deadline(s, print_deadline_ms) || slot.state == LeaseState::issued ||
      *reply_ms < slot.dispatched_ms) {
    return LeaseAnswer::refused;
  }
  if (*reply_ms >= ticket.deadline_ms) {
    // Only while the print window holds the watchdog back can a reply be
    // this late; it frees the slot but earns nothing.
    slot.state = LeaseState::free;
    published_->store(current_deadline(s));
    return LeaseAnswer::late;
  }
  if (*reply_ms > kMax - kReplyExtensionMs) return LeaseAnswer::refused;
  // Freed before publishing, so this lease's own deadline no longer holds the minimum down.
  slot.state = LeaseState::free;
  // The maximum keeps replies confirmed out of order from moving the horizon back: after a reply
  // at 1,005,000 set it to 1,035,000, one at 1,004,000 leaves it there.
  s.horizon = std::max(s.horizon, *reply_ms + kReplyExtensionMs);
  published_->store(current_deadline(s));
  return LeaseAnswer::confirmed;
}

// The copy is made under the lock, so its fields belong to one moment; it is empty when the lock
// fails.
std::optional<ToolLeaseTable::Snapshot> ToolLeaseTable::snapshot() {
  auto guard = state_.lock();
  if (!guard) return std::nullopt;
  return **guard;
}

}  // namespace orlix::tool
