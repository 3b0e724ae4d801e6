#pragma once
// The viewer's processor layout. The viewer's UI thread, watchdog and
// heartbeat run pinned to one control CPU; every other process of its job
// runs on the remaining CPUs of the viewer's mask, at a lower priority, so
// a browser that floods the machine slows the page but not the threads that
// judge the viewer's health.
//
// The layout (TopologyPolicy) is worked out once per process from the main
// thread's mask before any pinning and the sysfs CPU lists:
//   - every online CPU is below 64 (one processor group), each listed once;
//   - no CPU is isolated from the scheduler;
//   - the mask holds at least two CPUs, all of them online.
// host mask = that mask; control mask = its lowest CPU; base nice b = the
// main thread's nice value. A failure is stored like a result and never
// retried.
//
// Linux keeps masks and nice values per thread. The viewer's own check:
// every thread of the viewer lies within the host mask, and every pinned
// (control) thread runs exactly on the control CPU. Control threads keep
// nice b, which must lie in 0..14: raising a thread's priority needs a
// privilege, so the browser's processes are lowered to b + 5 instead; a
// negative b is a priority class above normal and refused.
//
// Thread: any; the policy is computed once, concurrent first callers wait.
// pin_tool_thread affects only the calling thread.
//
// Usage:
//   ToolTopology topology(system);
//   if (topology.policy().failed) return fail(kTopologyRefused);
//   auto pin = topology.pin_tool_thread("watchdog");
//   if (!pin) return abort_tool_viewer(end);

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/tool/process_system.hpp"

namespace orlix::tool {

inline constexpr std::string_view kTopologyRefused =
    "This isolated tool requires one processor group, at least two allowed logical CPUs, and no additional "
    "CPU-set restrictions. This system cannot establish that supported topology.";

inline constexpr int kHighestBaseNice = 14;
inline constexpr int kBrowserNiceStep = 5;

struct TopologyPolicy {
  bool failed = true;
  std::string failure;  // why, for diagnostics
  CpuMask host_mask = 0;
  CpuMask control_mask = 0;
  std::uint16_t group = 0;
  int base_nice = 0;

  CpuMask browser_mask(CpuMask mask) const { return mask & ~control_mask; }
};

// The rules above, on facts read before any pinning.
TopologyPolicy compute_tool_topology(const base::Result<TopologyFacts>& facts);

struct ThreadPin {
  CpuMask host_mask = 0;
  CpuMask control_mask = 0;
  std::uint16_t group = 0;
  CpuMask previous_mask = 0;
  int thread_id = 0;
  int thread_nice = 0;
  int base_nice = 0;
};

class ToolTopology {
 public:
  explicit ToolTopology(ToolProcessSystem& system) : system_(system) {}

  // check_tool_topology: computed on first use.
  const TopologyPolicy& policy();
  base::Result<ThreadPin> pin_tool_thread(std::string_view role);

  // The viewer's own check (see above), and its nice value: its main
  // thread's, which no other thread of it may run above (a library may
  // lower its own threads).
  base::Result<void> check_viewer_threads();
  base::Result<int> viewer_nice();

  ToolProcessSystem& system() { return system_; }

 private:
  ToolProcessSystem& system_;
  std::once_flag computed_;
  TopologyPolicy policy_;
  std::mutex control_mutex_;
  std::set<int> control_threads_;
};

}  // namespace orlix::tool
