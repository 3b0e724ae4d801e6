#include "core/supervisor/bridge_process.hpp"

#include <cerrno>

#include "core/supervisor/spawn_bridge.hpp"
#include "platform/worker_pipe.hpp"

namespace orlix::supervisor {

platform::OsResult<BridgeOutputs> BridgeProcess::start(const LaunchPlan& plan, std::function<void()> on_end) {
  stop();
  ORLIX_TRY(platform::HostedWorker process, spawn_bridge(plan, {.stdin_mode = platform::Stdio::pipe,
                                                                .stdout_mode = platform::Stdio::pipe,
                                                                .stderr_mode = platform::Stdio::pipe}));
  platform::UniqueFd input = process.take_stdin();
  // Writes wait for room through poll, so that a deadline or the wake
  // event can end them; a blocking write could not be cut short.
  if (!platform::set_non_blocking(input.get())) {
    const int saved = errno;
    return platform::fail_os(saved, "cannot set up a pipe");  // the release ends the job
  }
  BridgeOutputs outputs{.out = process.take_stdout(), .err = process.take_stderr()};
  auto end_told = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<platform::ProcessEndWatch> end_watch;
  if (on_end) {
    // Without a watch the end is still found by the next exchange.
    auto identity = process.worker_identity();
    if (identity) {
      auto watch = platform::ProcessEndWatch::start(*identity, "bridge-end", [on_end, end_told] {
        if (!end_told->exchange(true)) on_end();
      });
      if (watch) end_watch = std::move(*watch);
    }
  }
  child_.emplace(Held{.process = std::move(process),
                      .input = std::move(input),
                      .end_watch = std::move(end_watch),
                      .on_end = std::move(on_end),
                      .end_told = std::move(end_told)});
  return outputs;
}

void BridgeProcess::release(Held held) {
  held.end_watch.reset();
  held.input.reset();
  held.process.release();
}

void BridgeProcess::stop() {
  if (!child_) return;
  Held held = std::move(*child_);
  child_.reset();
  // First: the end that this stop brings about is no news to anyone.
  held.end_watch.reset();
  if (!held.process.worker_running()) return release(std::move(held));
  held.input.reset();
  const std::uint64_t deadline = clock_->awake_ms() + kStopGraceMs;
  for (;;) {
    if (clock_->awake_ms() >= deadline) {
      (void)held.process.kill_worker();
      return release(std::move(held));
    }
    if (!held.process.worker_running()) return release(std::move(held));
    clock_->sleep_ms(kStopPollMs);
  }
}

bool BridgeProcess::is_running() {
  if (!child_) return false;
  if (child_->process.worker_running()) return true;
  Held held = std::move(*child_);
  child_.reset();
  std::function<void()> on_end = held.on_end;
  std::shared_ptr<std::atomic<bool>> end_told = held.end_told;
  release(std::move(held));
  // Found here before the watch saw it (the release ended the watch): told
  // from here instead, once all the same.
  if (on_end && !end_told->exchange(true)) on_end();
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
  return child_->process.worker_id();
}

}  // namespace orlix::supervisor
