#pragma once
// ToolDownloadGate: at most one tool output save at a time, and a new one
// only 5 seconds after the previous attempt ended. Shared by the download
// handler (UI thread) and the saver threads through two atomics.
//
//   try_claim(now): continue only when now >= the next allowed time and
//     the busy flag was clear; the flag is set in the same exchange, so two
//     downloads that start in one instant cannot both proceed. When it
//     continues, the next allowed time becomes now + 5,000 ms. A clock that
//     cannot be read counts as 0 (it never opens the gate early).
//   hold_off(now): next allowed time = now + 5,000 ms; the largest time when
//     the clock could not be read or the sum overflows (no further save).
//   release(): clears the busy flag.
// Thread: any.
//
// Usage:
//   if (!gate.try_claim(clock.awake_ms())) return;   // stays cancelled
//   ... dialog, download, saver ...
//   gate.hold_off(clock.awake_ms());
//   gate.release();

#include <atomic>
#include <cstdint>
#include <optional>

namespace orlix::tool {

inline constexpr std::uint64_t kToolSaveSpacingMs = 5'000;

class ToolDownloadGate {
 public:
  bool try_claim(std::optional<std::uint64_t> now_ms);
  void hold_off(std::optional<std::uint64_t> now_ms);
  void release() { busy_.store(false); }

  bool busy() const { return busy_.load(); }
  std::uint64_t next_allowed_ms() const { return next_allowed_ms_.load(); }

 private:
  std::atomic<bool> busy_{false};
  std::atomic<std::uint64_t> next_allowed_ms_{0};
};

}  // namespace orlix::tool
