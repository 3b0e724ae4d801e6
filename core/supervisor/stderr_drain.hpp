#pragma once
// StderrDrain: a thread that reads the serve process's standard error for
// as long as the process lives, so that a bridge that writes a lot there
// never blocks on a full pipe.
//   - It keeps the first kStderrKeepBytes (4,096) bytes written since the
//     last take() and reads and drops the rest, so the first lines after a
//     take (where a dying bridge says why) are what the next take sees.
//   - take(wait_for_end): when wait_for_end is above zero, first waits up
//     to that long for the stream to end (the caller passes it once the
//     process's output has ended, so a reason written just before the exit
//     is not missed); then hands over the kept bytes and clears them.
//   - stop(): ends the thread through its own wake event, joins it and
//     closes the descriptor. The destructor does the same.
// Errors: start() fails when the event or the thread cannot be made; the
// descriptor is closed then.
// Thread: take() from any thread; start/stop/destroy from the owner's.
//
// Usage:
//   ORLIX_TRY(auto drain, StderrDrain::start(std::move(outputs.err)));
//   std::string why = drain->take(std::chrono::milliseconds(500));

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os_error.hpp"
#include "platform/pipe_io.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::supervisor {

inline constexpr std::size_t kStderrKeepBytes = 4096;

class StderrDrain {
 public:
  static platform::OsResult<std::unique_ptr<StderrDrain>> start(platform::UniqueFd fd);

  StderrDrain(const StderrDrain&) = delete;
  StderrDrain& operator=(const StderrDrain&) = delete;
  ~StderrDrain();

  std::string take(std::chrono::milliseconds wait_for_end);
  void stop();

 private:
  StderrDrain(platform::UniqueFd fd, platform::WakeEvent stop_event);
  void run();

  platform::UniqueFd fd_;
  platform::WakeEvent stop_event_;
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  std::string kept_;    // under mutex_
  bool ended_ = false;  // under mutex_
  std::thread thread_;
};

}  // namespace orlix::supervisor
