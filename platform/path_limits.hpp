#pragma once
// The longest path this system takes in one call, its terminating NUL
// included (PATH_MAX): a path of this many bytes or more cannot be opened or
// run as it stands.
// Any thread.
//
// Usage:
//   if (program.size() >= kMaxPathBytes) return fail("The path is too long.");

#include <cstddef>

namespace orlix::platform {

inline constexpr std::size_t kMaxPathBytes = 4096;

}  // namespace orlix::platform
