#pragma once
// Holds the tick of the harness's copy of the plug-in for one case and moves
// it by exact steps, so a case steps through the carousel's countdown and the
// settings check interval without waiting for them.
//
// Guarantees: the tick only moves forward while held; each `Advance` returns
// after the frame has handled a timer tick at the new value. The destructor
// lets the tick follow the system again: destroy it after the case detached.
// Thread: the host's thread.
// Errors: `held()` is false for a plug-in without the tick hold (the
// deliverable); `Advance` then records a failed check.
//
// Usage:
//   HeldTick tick(ctx.plugin);
//   HWND frame = ctx.plugin.attach(...);
//   tick.Advance(frame, 5999);   // one millisecond before the slide turns

#include <windows.h>

#include "plugin.hpp"

namespace harness {

class HeldTick {
 public:
  explicit HeldTick(const Plugin& plugin);
  ~HeldTick();
  HeldTick(const HeldTick&) = delete;
  HeldTick& operator=(const HeldTick&) = delete;

  bool held() const { return hold_ != nullptr; }
  // Moves the tick `ms` forward (0: stays) and waits for the frame's next tick.
  void Advance(HWND frame, ULONGLONG ms);

 private:
  HoldTickFn hold_;
  ULONGLONG tick_;
};

}  // namespace harness
