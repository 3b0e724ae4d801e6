#pragma once
// The clock of the page's deadlines: awake time with the time the page was
// kept from running by other work on the machine taken out.
//
// The heartbeat judges whether the page still answers. On a machine busy
// with other work, a page whose renderer waits for a processor answers
// late through no fault of its own, and a page that is doing long but
// finite work (filling memory towards the job's limit) would be ended as
// an endless loop before the memory watch could name the real cause. So
// every lease, horizon and print window counts in page time: on each
// watchdog tick, account_run_delay() reads how long the page's renderers
// waited, runnable, for a processor since the last tick, and that wait
// (the longest of any renderer, never more than the tick's own length) is
// excused. A renderer that spins, sleeps, is stopped or is blocked is not
// waiting for a processor, so its time counts: an endless loop still runs
// out of its lease, after 30 seconds of its own running on an idle
// machine.
//
// The excuse has a bound: at most kPageExcuseCapMs is excused after each
// answer of the page (note_answer), so however busy the machine, a page
// that stops answering is ended at most a lease length plus that bound
// after its last answer.
//
// Page time never goes backwards, for any reader on any thread; it is
// unreadable when the awake clock is. Sleeps and waits are the awake
// clock's.
// Thread: awake_ms and note_answer on any thread; account_run_delay on one
// thread (the watchdog) only.
//
// Usage:
//   PageClock page(system_awake_clock(), renderer_run_delays);
//   HeartbeatRecord{..., .clock = page, .on_answer = [&page] { page.note_answer(); }};
//   WatchdogContext{..., .clock = page, .account_page_time = [&page] { page.account_run_delay(); }};

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/tool/awake_clock.hpp"
#include "core/tool/renderer_census.hpp"

namespace orlix::tool {

// Excused at most after each answer: as long again as a lease, so a page
// that stops answering is ended within two lease lengths (a minute) of its
// last answer on any machine, and within one on an idle one.
inline constexpr std::uint64_t kPageExcuseCapMs = 30'000;

// How long one of the page's processes has waited for a processor, in
// total, in milliseconds.
struct RunDelayReading {
  int pid = 0;
  std::uint64_t waited_ms = 0;
};
// Every renderer's reading; nothing when they cannot be listed this time
// (the tick is then skipped, and the next one covers its time).
using RunDelaySource = std::function<std::optional<std::vector<RunDelayReading>>()>;

class PageClock final : public AwakeClock {
 public:
  PageClock(AwakeClock& awake, RunDelaySource source, std::uint64_t excuse_cap_ms = kPageExcuseCapMs);

  std::optional<std::uint64_t> awake_ms() override;
  void sleep_ms(std::uint64_t ms) override { awake_.sleep_ms(ms); }
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, std::uint64_t ms,
                const std::function<bool()>& ready) override {
    return awake_.wait_for(lock, changed, ms, ready);
  }

  void account_run_delay();
  void note_answer();

  std::uint64_t excused_ms() const { return excused_.load(); }

 private:
  AwakeClock& awake_;
  RunDelaySource source_;
  const std::uint64_t cap_;

  std::atomic<std::uint64_t> excused_{0};
  std::atomic<std::uint64_t> floor_{0};
  std::mutex mutex_;
  std::uint64_t excused_since_answer_ = 0;  // guarded by mutex_

  // The watchdog's own.
  std::optional<std::uint64_t> last_awake_;
  std::map<int, std::uint64_t> last_waited_;
};

// The viewer's source: the main thread of every renderer in the census
// (where the page's script runs). A renderer that ended since the census
// was taken, or whose wait cannot be read, is left out this time.
RunDelaySource renderer_run_delays(RendererCensus& census, ToolProcessSystem& system);

}  // namespace orlix::tool
