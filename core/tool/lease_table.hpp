#pragma once
// The viewer's watchdog leases. A heartbeat issues a lease every 2 seconds
// and has the UI thread answer a trivial script; a timely answer moves the
// deadline forward. The table keeps the published deadline, which the
// watchdog compares with the clock (it ends the viewer once the clock
// passes the later of the published and the print deadline).
//
//   current deadline   = min(horizon, deadline of every live lease)
//   effective deadline = max(current deadline, print deadline)
//
// Guarantees:
//   - Every operation holds one lock from its first check to the
//     publication of the new deadline; every answer but `refused` ends by
//     storing the current deadline into the published cell.
//   - A ticket "matches" while its slot is live with the same index,
//     sequence, issue time and deadline. A stale ticket is never examined
//     further, so a wrong answer to a lease that is no longer current is
//     harmless; a wrong answer to a current one is `refused`.
//   - A reading of 0 ms is invalid wherever an operation checks `now`.
//   - A poisoned lock answers `refused` and changes nothing.
// The deadline cells are shared atomics read without the lock.
// Thread: any; issue runs on the heartbeat thread, dispatch and confirm on
// the UI thread, the start-horizon extension on the viewer's main thread.
//
// Usage:
//   auto published = make_deadline_cell(0);
//   ToolLeaseTable table(now, published);          // published = now + 30,000
//   table.extend_tool_start_horizon(now2);         // before the window
//   table.start_tool_leases(now3);                 // heartbeat start
//   IssueResult issued = table.issue_tool_lease(now4, print->load());
//   table.dispatch_tool_lease(*issued.ticket, now5, print->load());
//   table.confirm_tool_lease(*issued.ticket, now6, print->load(), 0, "0");

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/base/poisonable.hpp"

namespace orlix::tool {

inline constexpr std::uint64_t kLeaseLengthMs = 30'000;
inline constexpr std::uint64_t kInitialHorizonMs = 30'000;
inline constexpr std::uint64_t kPreStartExtensionMs = 60'000;
inline constexpr std::uint64_t kStartHorizonMs = 30'000;
inline constexpr std::uint64_t kReplyExtensionMs = 30'000;
inline constexpr std::uint64_t kPrintWindowMs = 120'000;
inline constexpr std::uint64_t kHeartbeatPeriodMs = 2'000;
inline constexpr std::uint64_t kWatchdogTickMs = 100;
inline constexpr std::uint64_t kReadyWaitCapMs = 5'000;
inline constexpr std::size_t kLeaseSlots = 4;

// One shared 64-bit deadline in awake-time milliseconds.
using DeadlineCell = std::shared_ptr<std::atomic<std::uint64_t>>;
DeadlineCell make_deadline_cell(std::uint64_t value);

// The print deadline is a plain store: the later of two print windows does
// not survive an earlier one set after it. Nothing is stored when the clock
// could not be read.
void set_print_deadline(std::atomic<std::uint64_t>& print_deadline, std::optional<std::uint64_t> now_ms);

enum class LeaseState : std::uint8_t { issued = 0, dispatched = 1, free = 2 };

struct LeaseSlot {
  LeaseState state = LeaseState::free;
  std::uint64_t dispatched_ms = 0;
  std::uint8_t index = 0;
  std::uint64_t sequence = 0;
  std::uint64_t issued_ms = 0;
  std::uint64_t deadline_ms = 0;
  bool live() const { return state != LeaseState::free; }
};

struct LeaseTicket {
  std::uint8_t index = 0;
  std::uint64_t sequence = 0;
  std::uint64_t issued_ms = 0;
  std::uint64_t deadline_ms = 0;
  friend bool operator==(const LeaseTicket&, const LeaseTicket&) = default;
};

enum class LeaseAnswer { refused, started, extended, busy, issued, stale, late, dispatched, confirmed };

struct IssueResult {
  LeaseAnswer answer = LeaseAnswer::refused;
  std::optional<LeaseTicket> ticket;  // set when issued
};

class ToolLeaseTable {
 public:
  // All slots free, sequence 0, horizon = now + 30,000, not started; stores
  // the horizon into `published`.
  ToolLeaseTable(std::uint64_t now_ms, DeadlineCell published);

  LeaseAnswer extend_tool_start_horizon(std::uint64_t now_ms);
  LeaseAnswer start_tool_leases(std::uint64_t now_ms);
  IssueResult issue_tool_lease(std::uint64_t now_ms, std::uint64_t print_deadline_ms);
  LeaseAnswer dispatch_tool_lease(const LeaseTicket& ticket, std::uint64_t now_ms, std::uint64_t print_deadline_ms);
  // reply_ms is absent when the clock could not be read; completion_code 0
  // is success; result_text is the script's result as JSON text.
  LeaseAnswer confirm_tool_lease(const LeaseTicket& ticket, std::optional<std::uint64_t> reply_ms,
                                 std::uint64_t print_deadline_ms, int completion_code, std::string_view result_text);

  const DeadlineCell& published() const { return published_; }

  // A copy of the guarded fields, for tests and diagnostics.
  struct Snapshot {
    std::array<LeaseSlot, kLeaseSlots> slots;
    std::uint64_t sequence = 0;
    std::uint64_t horizon = 0;
    bool started = false;
  };
  std::optional<Snapshot> snapshot();

 private:
  DeadlineCell published_;
  base::Poisonable<Snapshot> state_;
};

}  // namespace orlix::tool
