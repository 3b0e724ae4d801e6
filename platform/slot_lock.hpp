#pragma once
// SlotLock: one of a few numbered places a process can hold, the Linux
// stand-in for a named mutex: an exclusive flock on a file in a private
// folder. The kernel drops the lock when its holder ends, however it ends,
// so a crashed holder frees its slot for the next one.
//
// Guarantees:
//   - try_take opens "<folder>/<name>" (created 0600 when missing) without
//     following a link at the last component and without blocking, and
//     takes flock(LOCK_EX | LOCK_NB). A slot held by anyone else answers
//     nothing; only failures of the open or the lock itself are errors.
//   - The file must be a regular file; anything else is refused (EINVAL).
//   - The descriptor is close-on-exec: a started program never inherits a
//     slot, so a helper that outlives its parent cannot keep it taken.
//   - The folder must be private to the user (the caller prepares it).
// Errors: OsError.
// Thread: any; a SlotLock belongs to one owner.
//
// Usage:
//   ORLIX_TRY(std::optional<SlotLock> slot, SlotLock::try_take(folder, "viewer.0"));
//   if (!slot) { /* busy: try the next name */ }

#include <optional>
#include <string>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::platform {

class SlotLock {
 public:
  static OsResult<std::optional<SlotLock>> try_take(const std::string& folder, const std::string& name);

  SlotLock(SlotLock&&) noexcept = default;
  SlotLock& operator=(SlotLock&&) noexcept = default;
  ~SlotLock() { release(); }

  // Unlocks and closes; errors are ignored (closing drops the lock anyway).
  void release();

 private:
  explicit SlotLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace orlix::platform
