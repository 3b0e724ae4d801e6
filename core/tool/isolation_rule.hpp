#pragma once
// Two small helpers the isolation rules (topology, binding, seal, census)
// share: a mask test and the step that turns a broken rule into a failure.
// Pure functions; any thread.
//
// Usage:
//   ORLIX_TRY_VOID(rule(within(mask, host), "a thread runs outside the viewer's processors"));

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "platform/thread_scheduling.hpp"

namespace orlix::tool {

// Every CPU of `mask` is one of `outer`'s.
inline bool within(platform::CpuMask mask, platform::CpuMask outer) { return (mask & ~outer) == 0; }

// Success when the rule holds, else a failure naming what broke.
inline base::Result<void> rule(bool holds, std::string_view what) {
  if (holds) return {};
  return base::fail(std::string(what));
}

}  // namespace orlix::tool
