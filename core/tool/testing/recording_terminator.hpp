#pragma once
// RecordingTerminator: a ToolTerminator for tests. It notes every code it
// is asked to end the job with and returns; wait_for_end() lets a test
// wait (by condition) for a body running on another thread to end.
// Thread: any.
//
// Usage:
//   RecordingTerminator end;
//   tool_watchdog(context_with(end));
//   EXPECT_EQ(end.codes(), std::vector{ToolExit::unresponsive});

#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/tool/tool_exit.hpp"

namespace orlix::tool::testing {

class RecordingTerminator final : public ToolTerminator {
 public:
  void end_job(ToolExit code) override {
    {
      std::lock_guard lock(mutex_);
      codes_.push_back(code);
    }
    changed_.notify_all();
  }

  std::vector<ToolExit> codes() const {
    std::lock_guard lock(mutex_);
    return codes_;
  }

  ToolExit wait_for_end() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !codes_.empty(); });
    return codes_.front();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ToolExit> codes_;
};

}  // namespace orlix::tool::testing
