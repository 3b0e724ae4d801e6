/*
 * Starts the plug-in's held tick at the current system tick, moves it forward in steps, and passes
 * 0 at the end.
 */
#include "held_tick.hpp"

#include "check.hpp"
#include "host.hpp"

namespace harness {

HeldTick::HeldTick(const Plugin& plugin) : hold_(plugin.holdTick), tick_(GetTickCount64()) {
  if (hold_ != nullptr) hold_(tick_);
}

HeldTick::~HeldTick() {
  if (hold_ != nullptr) hold_(0);
}

void HeldTick::Advance(HWND frame, ULONGLONG ms) {
  if (!CHECK(held())) return;
  tick_ += ms;
  hold_(tick_);
  CHECK(PumpUntilTimerTick(frame));
}

}  // namespace harness
