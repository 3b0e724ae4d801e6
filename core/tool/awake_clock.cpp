/*
 * Provides a real clock, which reads the platform's awake time and truly sleeps, and a fake one
 * whose time moves by addition. awake_now_ms turns a failed reading of either into an error with a
 * fixed sentence.
 */
#include "core/tool/awake_clock.hpp"

#include <chrono>
#include <thread>

#include "platform/awake_time.hpp"

namespace orlix::tool {
namespace {

class SystemAwakeClock final : public AwakeClock {
 public:
  std::optional<std::uint64_t> awake_ms() override {
    auto now = platform::read_awake_ms();
    if (!now) return std::nullopt;
    return *now;
  }

  void sleep_ms(std::uint64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, std::uint64_t ms,
                const std::function<bool()>& ready) override {
    return changed.wait_for(lock, std::chrono::milliseconds(ms), ready);
  }
};

}  // namespace

AwakeClock& system_awake_clock() {
  static SystemAwakeClock clock;
  return clock;
}

base::Result<std::uint64_t> awake_now_ms(AwakeClock& clock) {
  const std::optional<std::uint64_t> now = clock.awake_ms();
  if (!now) return base::fail(std::string(kClockUnavailable));
  return *now;
}

std::optional<std::uint64_t> FakeAwakeClock::awake_ms() {
  // The hook runs before readable_ is checked, so a set_readable(false) in it already fails this
  // reading.
  if (on_read_) on_read_();
  if (!readable_) return std::nullopt;
  return now_.load();
}

void FakeAwakeClock::sleep_ms(std::uint64_t ms) {
  // Time moves before the hook runs: a sleep of 500 from 1,000,000 shows the hook 1,000,500.
  now_ += ms;
  slept_ += ms;
  ++sleeps_;
  if (on_sleep_) on_sleep_(ms);
}

bool FakeAwakeClock::wait_for(std::unique_lock<std::mutex>&, std::condition_variable&, std::uint64_t ms,
                              const std::function<bool()>& ready) {
  // A condition that already holds records no wait and moves no time. Otherwise the whole ms
  // passes at once, with the caller's lock still held.
  if (ready()) return true;
  {
    std::lock_guard guard(waits_mutex_);
    waits_.push_back(ms);
  }
  now_ += ms;
  return ready();
}

std::vector<std::uint64_t> FakeAwakeClock::waits() const {
  std::lock_guard guard(waits_mutex_);
  return waits_;
}

}  // namespace orlix::tool
