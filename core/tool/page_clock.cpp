/*
 * Turns running totals of processor wait into one growing sum, excused_, which awake_ms subtracts
 * from awake time. account_run_delay adds to the sum and uses up an allowance; note_answer
 * restores the allowance under the same mutex. Readers take no lock: they rely on the two atomics,
 * with floor_ keeping the latest time handed out.
 */
#include "core/tool/page_clock.hpp"

#include <algorithm>

namespace orlix::tool {

PageClock::PageClock(AwakeClock& awake, RunDelaySource source, std::uint64_t excuse_cap_ms)
    : awake_(awake), source_(std::move(source)), cap_(excuse_cap_ms) {}

std::optional<std::uint64_t> PageClock::awake_ms() {
  const std::optional<std::uint64_t> awake = awake_.awake_ms();
  if (!awake) return std::nullopt;
  const std::uint64_t excused = excused_.load();
  const std::uint64_t page = *awake > excused ? *awake - excused : 0;
  // A reading taken just before a tick grew the excuse may be later than
  // one taken just after; no reader may see time go back.
  std::uint64_t seen = floor_.load();
  // A failed exchange reloads seen, so the loop ends once this reading is stored or another thread
  // has stored one at least as late.
  while (page > seen && !floor_.compare_exchange_weak(seen, page)) {
  }
  return std::max(page, seen);
}

void PageClock::account_run_delay() {
  const std::optional<std::uint64_t> now = awake_.awake_ms();
  if (!now) return;
  const std::optional<std::vector<RunDelayReading>> readings = source_();
  if (!readings) return;

  // A renderer met for the first time has no wait to compare yet.
  std::uint64_t waited = 0;
  std::map<int, std::uint64_t> next;
  for (const RunDelayReading& reading : *readings) {
    const auto last = last_waited_.find(reading.pid);
    if (last != last_waited_.end() && reading.waited_ms > last->second)
      waited = std::max(waited, reading.waited_ms - last->second);
    next[reading.pid] = reading.waited_ms;
  }
  // Replacing the map forgets renderers absent from this reading; one that returns later starts
  // afresh.
  last_waited_ = std::move(next);
  const std::uint64_t elapsed = last_awake_ && *now > *last_awake_ ? *now - *last_awake_ : 0;
  last_awake_ = now;
  waited = std::min(waited, elapsed);

  std::lock_guard lock(mutex_);
  // With a cap of 30000 and 29950 already excused, a wait of 95 earns only 50. The inner min keeps
  // the unsigned subtraction from wrapping.
  const std::uint64_t allowed = cap_ - std::min(cap_, excused_since_answer_);
  const std::uint64_t excuse = std::min(waited, allowed);
  excused_since_answer_ += excuse;
  excused_.fetch_add(excuse);
}

void PageClock::note_answer() {
  std::lock_guard lock(mutex_);
  excused_since_answer_ = 0;
}

RunDelaySource renderer_run_delays(RendererCensus& census, ToolProcessSystem& system) {
  // Both objects are captured by reference and must outlive the returned source.
  return [&census, &system]() -> std::optional<std::vector<RunDelayReading>> {
    const std::optional<CensusSnapshot> snapshot = census.snapshot();
    if (!snapshot) return std::nullopt;
    std::vector<RunDelayReading> readings;
    for (const CensusItem& item : *snapshot) {
      if (!item.classified || item.kind != kRendererKind) continue;
      auto waited = system.run_delay_ms(item.pid);
      if (waited && *waited) readings.push_back({item.pid, **waited});
    }
    return readings;
  };
}

}  // namespace orlix::tool
