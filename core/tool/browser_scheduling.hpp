#pragma once
// The browser processes' side of the processor layout (topology.hpp): every
// process of the viewer's job but the viewer runs on the browser mask (the
// host mask without the control CPU) at nice b + 5.
//
// Helpers start from the viewer's pinned UI thread and so inherit the
// control CPU. A process of the job that was not seen before (by pid and
// start time) therefore gets the browser mask and nice installed when it is
// first met; a process already seen is only verified. Checking the mask
// means: it lies within the host mask, off the control CPU, and is the same
// on every thread.
//
// Guarantees:
//   - apply_browser_mask answers the mask in force, or nothing when the
//     process ended during the call (a process that exits while it is
//     tested is gone, not a failure); a process that runs but left the job
//     is a failure.
//   - A process that keeps starting threads while it is installed on (an
//     install answers EAGAIN) has not settled: it is installed on again
//     before each look of the settle rule (topology.hpp), and fails only
//     when a breach, or a nice value not yet installed, is still there at
//     the last look. It is seen (adopted) only with its mask and nice value
//     both installed.
//   - seal_browser_scheduling installs on every process of the job until two
//     listings in a row agree with the one before (so at least two passes,
//     at most four), then sets the seal flag and verifies. Until the seal,
//     verify_browser_isolation checks nothing.
//   - list_job_processes: 1 to 32 processes, the viewer among them.
// Errors: sentences for diagnostics.
// Thread: any; the seen set has its own lock, never held across calls.
//
// Usage:
//   BrowserScheduling scheduling(topology);
//   ORLIX_TRY_VOID(scheduling.seal_browser_scheduling(network_pid));
//   ... watchdog, every re-check: scheduling.verify_browser_isolation();

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "core/tool/topology.hpp"

namespace orlix::tool {

inline constexpr std::size_t kMaxJobProcesses = 32;
inline constexpr int kSchedulingPasses = 4;

enum class MaskMode { install, verify };

class BrowserScheduling {
 public:
  explicit BrowserScheduling(ToolTopology& topology) : topology_(topology) {}

  base::Result<std::vector<int>> list_job_processes();
  base::Result<std::optional<CpuMask>> apply_browser_mask(int pid, MaskMode mode);
  base::Result<void> seal_browser_scheduling(int browser_pid);
  base::Result<void> verify_browser_isolation();
  // Installs on the process when it was not seen before; nothing otherwise.
  base::Result<void> adopt_new_member(const ProcessIdentity& member);

  bool sealed() const { return sealed_.load(); }
  bool seen(const ProcessIdentity& member);
  ToolTopology& topology() { return topology_; }

 private:
  base::Result<std::optional<CpuMask>> gone_or(const HeldProcess& process, base::Error error);

  ToolTopology& topology_;
  std::atomic<bool> sealed_{false};
  std::mutex seen_mutex_;
  std::set<ProcessIdentity> seen_;
};

}  // namespace orlix::tool
