#pragma once
// Time as the program reads it, injectable so that tests never wait:
//   - wall_ms: milliseconds since the Unix epoch (may jump when the user or
//     NTP sets the clock; negative before 1970);
//   - awake_ms: a monotonic count of milliseconds the machine was awake.
//     Time spent suspended does not count, so deadlines measured with it do
//     not fire on resume. On Linux this is CLOCK_MONOTONIC;
//   - sleep_ms: blocks the calling thread.
// system_clock() is the real one; FakeClock is for tests: it moves only
// when told to, and its sleep_ms advances it instead of blocking.
// Every method may be called from any thread.
//
// Usage:
//   void Watchdog::tick(Clock& clock) {
//     if (clock.awake_ms() >= deadline_) expire();
//   }
//   FakeClock fake; fake.advance(120'000); watchdog.tick(fake);

#include <atomic>
#include <cstdint>

namespace orlix::base {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t wall_ms() const = 0;
  virtual std::uint64_t awake_ms() const = 0;
  virtual void sleep_ms(std::uint64_t ms) = 0;
};

// The process-wide real clock; lives for the whole run.
Clock& system_clock();

class FakeClock : public Clock {
 public:
  FakeClock() = default;
  FakeClock(std::int64_t wall_ms, std::uint64_t awake_ms) : wall_(wall_ms), awake_(awake_ms) {}

  std::int64_t wall_ms() const override { return wall_.load(); }
  std::uint64_t awake_ms() const override { return awake_.load(); }

  // Advances both clocks by ms and returns at once.
  void sleep_ms(std::uint64_t ms) override {
    slept_ += ms;
    advance(ms);
  }

  void set_wall_ms(std::int64_t ms) { wall_ = ms; }
  void set_awake_ms(std::uint64_t ms) { awake_ = ms; }

  // Time passes while the machine is awake: both clocks move.
  void advance(std::uint64_t ms) {
    wall_ += static_cast<std::int64_t>(ms);
    awake_ += ms;
  }

  // Time passes while the machine is suspended: only the wall clock moves.
  void suspend(std::uint64_t ms) { wall_ += static_cast<std::int64_t>(ms); }

  // Total of every sleep_ms so far, to check that code backs off.
  std::uint64_t slept_ms() const { return slept_.load(); }

 private:
  std::atomic<std::int64_t> wall_{0};
  std::atomic<std::uint64_t> awake_{0};
  std::atomic<std::uint64_t> slept_{0};
};

}  // namespace orlix::base
