#pragma once
// BridgeProcess: the long-running bridge child ("serve"), holding its input
// pipe and its process, which runs in a job of its own (spawn_bridge.hpp);
// its output and error pipes go to the caller at the start (start()
// returns them).
//   - start: stops any held child first (the whole stop sequence), then
//     spawns the plan with all three streams piped. On failure nothing is
//     held and the start's OsError is returned. With an `on_end`, the
//     child's end is watched (its pidfd) and `on_end` runs once when it
//     ends of itself: on the watch's thread, or in is_running when that
//     finds the end first. A stop ends the watch first, so a stop we make
//     is never reported. `on_end` must not wait for whoever holds this
//     BridgeProcess (a stop waits for it to return).
//   - stop: takes the child out; one that has exited is only released.
//     Otherwise its input is closed and it is polled every 25 ms (on the
//     injected clock) until it ends; the deadline, 2 s after the close, is
//     tested before each poll, so a child that ignores the end of its input
//     is killed at the first poll at or after 2 s. Releasing the child ends
//     its job: whatever it started and left is killed too. Never fails.
//   - is_running: false with no child; a child that has ended, or one that
//     cannot be asked, is released (its job with it) and gives false.
//   - write: every byte to the child's input, waiting for room only while
//     the limit allows. Errors: "the bridge is not running" (no child),
//     "the bridge's stdin was taken" (input gone), "the bridge did not take
//     its input in time", "the bridge's exchange was cut short" (the wake
//     event), or the pipe's own error (EPIPE when the child has gone).
//   - The destructor stops the child.
// Thread: one caller at a time (the bridge's client lock).
//
// Usage:
//   BridgeProcess process(clock);
//   ORLIX_TRY(BridgeOutputs outputs, process.start(serve_plan(program, env)));
//   ORLIX_TRY_VOID(process.write(line, {.time_left = left, .wake = &interrupt}));
//   process.stop();

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/base/clock.hpp"
#include "core/base/error.hpp"
#include "core/supervisor/launch_plan.hpp"
#include "platform/job_host.hpp"
#include "platform/pipe_io.hpp"
#include "platform/process_end_watch.hpp"

namespace orlix::supervisor {

struct BridgeOutputs {
  platform::UniqueFd out;
  platform::UniqueFd err;
};

struct WriteLimit {
  std::function<std::chrono::milliseconds()> time_left = {};  // empty: no limit
  const platform::WakeEvent* wake = nullptr;
};

inline constexpr std::uint64_t kStopGraceMs = 2000;
inline constexpr std::uint64_t kStopPollMs = 25;

class BridgeProcess {
 public:
  explicit BridgeProcess(base::Clock& clock = base::system_clock()) : clock_(&clock) {}
  ~BridgeProcess() { stop(); }
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  platform::OsResult<BridgeOutputs> start(const LaunchPlan& plan, std::function<void()> on_end = {});
  void stop();
  bool is_running();
  base::Result<void> write(std::string_view bytes, const WriteLimit& limit = {});

  // The held child's process id, for diagnostics and tests.
  std::optional<int> pid() const;

 private:
  struct Held {
    platform::HostedWorker process;
    platform::UniqueFd input;
    std::unique_ptr<platform::ProcessEndWatch> end_watch;
    std::function<void()> on_end;
    std::shared_ptr<std::atomic<bool>> end_told;
  };
  static void release(Held held);
  base::Clock* clock_;
  std::optional<Held> child_;
};

}  // namespace orlix::supervisor
