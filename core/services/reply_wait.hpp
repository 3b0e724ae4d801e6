#pragma once
// The waits for a worker's reply: the next item of its frame queue, turned
// into the frame or one failure sentence.
//   - wait_reply_cancellable looks at the watched word before its first take
//     and after every empty slice of at most 50 ms: once the word no longer
//     holds `expected` it gives kStartupCancelled (also when a reply is
//     waiting); a frame taken in a slice wins even if the word changed
//     meanwhile. A closed queue and the end of output are kWorkerExited;
//     a limit of zero with the word unchanged is kResponseTimedOut.
//   - wait_reply waits once for the whole limit; the limit passing and a
//     closed queue are both kResponseTimedOut, the end of output
//     kWorkerExited.
//   - A failure text of the reader is given as it stands.
// Thread: the queue's consumer; the word may change from any thread.
//
// Usage:
//   auto reply = wait_reply_cancellable(queue, std::chrono::seconds(95), generation, seen);
//   if (!reply) return fail(reply.error().message);

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/base/error.hpp"
#include "core/services/control_frame.hpp"
#include "core/services/frame_queue.hpp"

namespace orlix::services {

inline constexpr std::string_view kStartupCancelled = "Desktop service startup was cancelled.";
inline constexpr std::string_view kResponseTimedOut = "Desktop worker response timed out.";
inline constexpr std::string_view kWorkerExited = "Desktop worker exited.";

inline constexpr std::chrono::milliseconds kWaitSlice{50};

base::Result<Json> wait_reply_cancellable(FrameQueue& queue, std::chrono::milliseconds limit,
                                          const std::atomic<std::uint64_t>& word, std::uint64_t expected);

base::Result<Json> wait_reply(FrameQueue& queue, std::chrono::milliseconds limit);

}  // namespace orlix::services
