#pragma once
// The one browser process of a viewer (WebKit's network process), bound
// once: held open by a process descriptor, its processor mask recorded, its
// priority lowered to the viewer's base nice + 5. From then on every
// isolation re-check verifies that it still runs, still belongs to the job,
// and still has that mask and that nice value, and that the viewer kept its
// own layout and priority.
//
// Guarantees:
//   - The first bind_browser_process decides for good: bound, or failed
//     with its reason. Later calls only check that the pid is the bound one
//     and re-verify; a second browser pid can never be bound.
//   - Binding requires the browser's mask to lie within the host mask and
//     off the control CPU, and its nice to be b + 5 or between b and b + 5
//     (then it is lowered to b + 5); anything else is refused.
//   - verify_browser_binding only reads, so the UI thread and the watchdog
//     may run it at the same time.
// Errors: sentences for diagnostics; the callers turn them into their own
// message or exit code.
// Thread: any.
//
// Usage:
//   BrowserBinding binding(topology);
//   ORLIX_TRY_VOID(binding.bind_browser_process(network_pid));
//   if (binding.bound() && !binding.verify_browser_binding()) abort_tool_viewer(end);

#include <memory>
#include <mutex>
#include <optional>

#include "core/tool/topology.hpp"

namespace orlix::tool {

class BrowserBinding {
 public:
  explicit BrowserBinding(ToolTopology& topology) : topology_(topology) {}

  base::Result<void> bind_browser_process(int pid);
  base::Result<void> verify_bound_browser_process();
  base::Result<void> verify_browser_binding();

  // bind_browser_process has run (bound or failed).
  bool attempted() const;
  bool bound() const;
  std::optional<int> bound_pid() const;
  // The bound process has ended (false when none is bound or its state
  // cannot be read).
  bool bound_process_ended() const;

  struct Bound {
    std::shared_ptr<HeldProcess> process;
    CpuMask host_mask = 0;
    CpuMask browser_mask = 0;
    int pid = 0;
    int own_nice = 0;
  };

 private:
  base::Result<std::shared_ptr<const Bound>> current() const;
  base::Result<Bound> make_binding(int pid);
  base::Result<void> verify_process(const Bound& bound);
  base::Result<void> verify(const Bound& bound);

  ToolTopology& topology_;
  mutable std::mutex mutex_;  // guards outcome_ only, never held across system calls
  std::optional<base::Result<std::shared_ptr<const Bound>>> outcome_;
  std::mutex binding_;  // one first binding at a time
};

}  // namespace orlix::tool
