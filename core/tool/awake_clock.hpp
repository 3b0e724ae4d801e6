#pragma once
// The viewer's clock: awake time in milliseconds (it does not advance while
// the machine sleeps), a sleep, and a timed wait on a condition. Reading the
// clock can fail; every caller says what a failed read means for it (the
// watchdog takes it as the end of time, the heartbeat ends the viewer).
// A reading of 0 is a value here; the lease rules treat it as invalid.
//
// system_awake_clock() reads CLOCK_MONOTONIC. FakeAwakeClock is for tests:
// it moves only when told to (its sleeps and waits move it), can be made to
// fail, and records how long each wait asked for, so a test of a 5-second
// wait takes no time.
// Thread: any.
//
// Usage:
//   std::optional<std::uint64_t> now = clock.awake_ms();
//   if (!now) return fail_tool_probe(end);
//   ORLIX_TRY(std::uint64_t now, awake_now_ms(clock));   // with the sentence

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base/clock.hpp"
#include "core/base/error.hpp"

namespace orlix::tool {

inline constexpr std::string_view kClockUnavailable = "The native awake-time clock is unavailable.";

class AwakeClock {
 public:
  virtual ~AwakeClock() = default;
  virtual std::optional<std::uint64_t> awake_ms() = 0;
  virtual void sleep_ms(std::uint64_t ms) = 0;
  // Waits on `changed` (with `lock` held on entry and exit) until ready()
  // holds or ms milliseconds passed; answers ready().
  virtual bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, std::uint64_t ms,
                        const std::function<bool()>& ready) = 0;
};

AwakeClock& system_awake_clock();

// The clock's reading, or the sentence for an unreadable clock.
base::Result<std::uint64_t> awake_now_ms(AwakeClock& clock);

class FakeAwakeClock final : public AwakeClock {
 public:
  explicit FakeAwakeClock(std::uint64_t now_ms = 1'000'000) : now_(now_ms) {}

  std::optional<std::uint64_t> awake_ms() override;
  void sleep_ms(std::uint64_t ms) override;
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, std::uint64_t ms,
                const std::function<bool()>& ready) override;

  void set(std::uint64_t now_ms) { now_ = now_ms; }
  void advance(std::uint64_t ms) { now_ += ms; }
  std::uint64_t now() const { return now_; }
  void set_readable(bool readable) { readable_ = readable; }
  // Runs after every sleep_ms has moved the clock, with the sleep's length;
  // tests end loops or change the scene here.
  void on_sleep(std::function<void(std::uint64_t ms)> hook) { on_sleep_ = std::move(hook); }
  // Runs at every reading, before the clock answers.
  void on_read(std::function<void()> hook) { on_read_ = std::move(hook); }

  std::uint64_t slept_ms() const { return slept_; }
  int sleeps() const { return sleeps_; }
  // The length of every wait_for that had to wait, in order.
  std::vector<std::uint64_t> waits() const;

 private:
  std::atomic<std::uint64_t> now_;
  std::atomic<bool> readable_{true};
  std::atomic<std::uint64_t> slept_{0};
  std::atomic<int> sleeps_{0};
  std::function<void(std::uint64_t)> on_sleep_;
  std::function<void()> on_read_;
  mutable std::mutex waits_mutex_;
  std::vector<std::uint64_t> waits_;
};

// The viewer's clock where a check takes a base::Clock (the tool file's
// time budget), so that the budget and the viewer's deadlines count the
// same time. An unreadable clock reads as the end of time.
class AwakeTimeClock final : public base::Clock {
 public:
  explicit AwakeTimeClock(AwakeClock& clock) : clock_(clock) {}
  std::int64_t wall_ms() const override { return base::system_clock().wall_ms(); }
  std::uint64_t awake_ms() const override { return clock_.awake_ms().value_or(UINT64_MAX); }
  void sleep_ms(std::uint64_t ms) override { clock_.sleep_ms(ms); }

 private:
  AwakeClock& clock_;
};

}  // namespace orlix::tool
