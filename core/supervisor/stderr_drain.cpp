/*
 * Reads a descriptor on its own thread until it ends, fails or is stopped, and keeps a bounded
 * first part for take(). The thread and take() share kept_ and ended_ under mutex_; waiting and
 * reading happen outside the lock.
 */
#include "core/supervisor/stderr_drain.hpp"

#include <algorithm>
#include <array>
#include <system_error>

namespace orlix::supervisor {

platform::OsResult<std::unique_ptr<StderrDrain>> StderrDrain::start(platform::UniqueFd fd) {
  ORLIX_TRY(platform::WakeEvent stop_event, platform::WakeEvent::create());
  std::unique_ptr<StderrDrain> drain(new StderrDrain(std::move(fd), std::move(stop_event)));
  try {
    // The thread uses the heap object's address, which stays the same when the unique_ptr is moved
    // to the caller. If the thread cannot start, thread_ is not joinable and the destructor's
    // stop() returns at once.
    drain->thread_ = std::thread([raw = drain.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return platform::fail_os(e.code().value(), "cannot start the bridge's error reader");
  }
  return drain;
}

StderrDrain::StderrDrain(platform::UniqueFd fd, platform::WakeEvent stop_event)
    : fd_(std::move(fd)), stop_event_(std::move(stop_event)) {}

StderrDrain::~StderrDrain() { stop(); }

void StderrDrain::run() {
  std::array<char, 8192> buffer;
  for (;;) {
    auto waited = platform::wait_readable(fd_.get(), std::chrono::hours(24), &stop_event_);
    if (waited && *waited == platform::WaitResult::woken) return;
    if (waited && *waited == platform::WaitResult::timed_out) continue;
    auto got = waited ? platform::read_some(fd_.get(), buffer) : platform::OsResult<std::size_t>(0);
    // A failed wait or read counts as the end: nothing more will come.
    if (!got || *got == 0) {
      std::lock_guard lock(mutex_);
      ended_ = true;
      ended_changed_.notify_all();
      return;
    }
    std::lock_guard lock(mutex_);
    // With 4,000 bytes kept and 200 read, room is 96: 96 are added and 104 dropped.
    const std::size_t room = kStderrKeepBytes - std::min(kStderrKeepBytes, kept_.size());
    kept_.append(buffer.data(), std::min(*got, room));
  }
}

std::string StderrDrain::take(std::chrono::milliseconds wait_for_end) {
  std::unique_lock lock(mutex_);
  // The predicate also covers a stream that ended before this call.
  if (wait_for_end.count() > 0) ended_changed_.wait_for(lock, wait_for_end, [this] { return ended_; });
  return std::exchange(kept_, std::string());
}

void StderrDrain::stop() {
  if (!thread_.joinable()) return;
  stop_event_.signal();
  // The descriptor is closed only after the join, because the thread may still be using it.
  thread_.join();
  fd_.reset();
}

}  // namespace orlix::supervisor
