#include "core/supervisor/bridge_process.hpp"

#include <cerrno>

#include "core/supervisor/spawn_bridge.hpp"
#include "platform/worker_pipe.hpp"

namespace orlix::supervisor {

platform::OsResult<BridgeOutputs> BridgeProcess::start(const LaunchPlan& plan) {
  stop();
  ORLIX_TRY(platform::ChildProcess process, spawn_bridge(plan, {.stdin_mode = platform::Stdio::pipe,
                                                                .stdout_mode = platform::Stdio::pipe,
                                                                .stderr_mode = platform::Stdio::pipe}));
  platform::UniqueFd input = process.take_stdin();
  // Writes wait for room through poll, so that a deadline or the wake
  // event can end them; a blocking write could not be cut short.
  if (!platform::set_non_blocking(input.get())) {
    const int saved = errno;
    (void)process.kill();
    (void)process.wait();
    return platform::fail_os(saved, "cannot set up a pipe");
  }
  BridgeOutputs outputs{.out = process.take_stdout(), .err = process.take_stderr()};
  child_.emplace(Held{.process = std::move(process), .input = std::move(input)});
  return outputs;
}

void BridgeProcess::stop() {
  if (!child_) return;
  Held held = std::move(*child_);
  child_.reset();
  auto status = held.process.try_wait();
  if (status && status->has_value()) return;
  held.input.reset();
  const std::uint64_t deadline = clock_->awake_ms() + kStopGraceMs;
  for (;;) {
    if (clock_->awake_ms() >= deadline) {
      (void)held.process.kill();
      (void)held.process.wait();
      return;
    }
    status = held.process.try_wait();
    if (status && status->has_value()) return;
    clock_->sleep_ms(kStopPollMs);
  }
}

bool BridgeProcess::is_running() {
  if (!child_) return false;
  auto status = child_->process.try_wait();
  if (status && !status->has_value()) return true;
  child_.reset();
  return false;
}

base::Result<void> BridgeProcess::write(std::string_view bytes, const WriteLimit& limit) {
  if (!child_) return base::fail("the bridge is not running");
  if (!child_->input) return base::fail("the bridge's stdin was taken");
  const int fd = child_->input.get();
  while (!bytes.empty()) {
    ORLIX_TRY(const std::size_t written, platform::write_some(fd, bytes));
    bytes.remove_prefix(written);
    if (bytes.empty()) break;
    if (written > 0 && !(limit.wake && limit.wake->is_set())) continue;
    const auto left = limit.time_left ? limit.time_left() : std::chrono::milliseconds(std::chrono::hours(24));
    if (left.count() <= 0) return base::fail("the bridge did not take its input in time");
    ORLIX_TRY(const platform::WaitResult waited, platform::wait_writable(fd, left, limit.wake));
    if (waited == platform::WaitResult::woken) return base::fail("the bridge's exchange was cut short");
  }
  return {};
}

std::optional<int> BridgeProcess::pid() const {
  if (!child_) return std::nullopt;
  return child_->process.id();
}

}  // namespace orlix::supervisor
