#pragma once
// The viewer start-up's drop guards, released at the end of the viewer's
// main routine in this order: job guard, slot guard (ToolSlotGuard,
// tool_slots.hpp).
//
//   ToolJobGuard: owns the viewer's job. Dropping it closes the job, and
//     since the job kills on close and the viewer is its member, that ends
//     the viewer and every process it started (close_tool_job): it does not
//     return for a job the viewer belongs to.
// Thread: the viewer's main thread.
//
// Usage:
//   ORLIX_TRY(auto job, platform::ProcessGroupJob::for_own_group(126));
//   ToolJobGuard job_guard(std::move(job));

#include <memory>
#include <utility>

#include "platform/job.hpp"

namespace orlix::tool {

class ToolJobGuard {
 public:
  explicit ToolJobGuard(std::unique_ptr<platform::Job> job) : job_(std::move(job)) {}
  ToolJobGuard(ToolJobGuard&&) noexcept = default;
  ToolJobGuard& operator=(ToolJobGuard&&) = delete;
  ~ToolJobGuard() { close_tool_job(); }

  platform::Job& job() { return *job_; }
  void close_tool_job() { job_.reset(); }

 private:
  std::unique_ptr<platform::Job> job_;
};

}  // namespace orlix::tool
