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
// The control CPU is the control threads' alone, but a new thread takes
// its creator's mask, so the threads that the pinned UI thread starts (the
// toolkit's, the engine's, our own helpers) begin there; and libraries set
// their threads' masks as they like (GL's shader-cache thread widens its
// own to every CPU, even under a narrower affinity). So every check first
// narrows the viewer's other threads onto the helper CPUs (host mask
// without the control CPU): a thread keeps the part of its mask that lies
// there, or gets all of them when none does. A thread that ends meanwhile
// is gone, not a failure; a thread being pinned is left alone.
//
// Libraries may also pin a thread to each CPU in turn for a moment and
// restore it (GL's probe of the processor caches, which takes tens of
// milliseconds, more on a busy machine). A breach of a thread or process
// mask is therefore looked at again, kBreachLooks times in all,
// kBreachLookGapMs apart; only a breach seen at every look counts.
//
// The re-looks wait on the calling thread; the UI thread therefore pins
// itself with ThreadChecks::by_caller and leaves the checks around its pin
// to another thread (ToolCheckQueue), so that its window never waits.
//
// Thread: any; the policy is computed once, concurrent first callers wait.
// pin_tool_thread affects only the calling thread; the checks narrow the
// viewer's other threads.
//
// Usage:
//   ToolTopology topology(system);
//   if (topology.policy().failed) return fail(kTopologyRefused);
//   auto pin = topology.pin_tool_thread("watchdog");
//   if (!pin) return abort_tool_viewer(end);

#include <cstdint>
#include <functional>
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
inline constexpr int kBreachLooks = 5;
inline constexpr std::uint64_t kBreachLookGapMs = 100;

struct TopologyPolicy {
  bool failed = true;
  std::string failure;  // why, for diagnostics
  CpuMask host_mask = 0;
  CpuMask control_mask = 0;
  std::uint16_t group = 0;
  int base_nice = 0;

  CpuMask browser_mask(CpuMask mask) const { return mask & ~control_mask; }
  // Where a thread of the viewer that is not a control thread may run: the
  // part of `mask` off the control CPU, or every helper CPU when none is.
  CpuMask helper_mask(CpuMask mask) const {
    const CpuMask helpers = browser_mask(host_mask);
    return (mask & helpers) != 0 ? mask & helpers : helpers;
  }
};

// The rules above, on facts read before any pinning.
TopologyPolicy compute_tool_topology(const base::Result<TopologyFacts>& facts);

// Whether pin_tool_thread checks the viewer's threads before and after the
// pin itself, or its caller runs check_viewer_threads right after it on
// another thread.
enum class ThreadChecks { around_pin, by_caller };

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
  base::Result<ThreadPin> pin_tool_thread(std::string_view role, ThreadChecks checks = ThreadChecks::around_pin);

  // The viewer's own check (see above), and its nice value: its main
  // thread's, which no other thread of it may run above (a library may
  // lower its own threads).
  base::Result<void> check_viewer_threads();
  base::Result<int> viewer_nice();

  // A process's mask once `holds` accepts it, or the last look's answer
  // (a mask `holds` refuses, or the read's failure) after kBreachLooks.
  // Before every look, threads that widened themselves beyond `narrow_to`
  // while still allowing some of it are taken back into it: GL's queue
  // threads set their own mask to every CPU when they start, at any time in
  // a web process's life, and keep it. A thread wholly outside `narrow_to`
  // is left for the look to find. `again`, when given, runs before every
  // look after the first; its failure ends the looks with it (the process
  // ended or left the job meanwhile, say).
  base::Result<CpuMask> settled_process_affinity(int pid, CpuMask narrow_to,
                                                 const std::function<bool(CpuMask)>& holds,
                                                 const std::function<base::Result<void>()>& again = {});

  ToolProcessSystem& system() { return system_; }

 private:
  base::Result<void> narrow_and_check_threads();
  base::Result<ThreadPin> pin_registered_thread(const TopologyPolicy& p, int tid, int own_nice,
                                                ThreadChecks checks);

  ToolProcessSystem& system_;
  std::once_flag computed_;
  TopologyPolicy policy_;
  // Held for a whole narrowing pass, so that a thread being pinned is
  // never narrowed halfway through.
  std::mutex control_mutex_;
  std::set<int> control_threads_;
  std::set<int> pinning_threads_;
};

}  // namespace orlix::tool
