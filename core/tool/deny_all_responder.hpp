#pragma once
// The viewer web view's only proxy: a loopback listener that answers every
// connection with one fixed refusal and closes it, so any network request
// the browser makes lands here and goes nowhere.
//
// Guarantees:
//   - Every accepted connection gets exactly the 64 bytes of kDenyAllReply,
//     written without reading the request (a peer that takes none of it for
//     100 ms is given up on), and is closed.
//   - Accept and write failures are ignored; the responder keeps serving.
//     After a failed accept it pauses 20 ms: a connection it cannot take
//     (no descriptor left) keeps the listener ready, and retrying at once
//     would spin.
//   - Once the stop flag is set, the responder closes the listener within
//     one 20 ms idle wait and its thread ends.
// Errors: start_deny_all_listener answers the socket error's sentence.
// Thread: the responder runs on a thread of its own; the flag is atomic.
//
// Usage:
//   ORLIX_TRY(DenyAllListener responder, start_deny_all_listener());
//   proxy = "http://127.0.0.1:" + std::to_string(responder.port);
//   ... at the end: responder.stop->store(true);

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/base/error.hpp"
#include "platform/loopback_listener.hpp"

namespace orlix::tool {

inline constexpr std::string_view kDenyAllReply =
    "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
static_assert(kDenyAllReply.size() == 64);

struct DenyAllListener {
  std::shared_ptr<std::atomic<bool>> stop;
  std::uint16_t port = 0;
};

inline constexpr std::chrono::milliseconds kDenyAllIdleWait{20};

void serve_deny_all_listener(platform::LoopbackListener listener, std::shared_ptr<std::atomic<bool>> stop);

// The loop itself, over its listener's accept and a pause, so that a test
// can make accepting fail.
struct DenyAllIo {
  std::function<platform::OsResult<platform::UniqueFd>(std::chrono::milliseconds limit)> accept_within;
  std::function<void(std::chrono::milliseconds)> pause;
};
void serve_deny_all(const DenyAllIo& io, const std::atomic<bool>& stop);

// Opens the listener and starts the responder thread. A thread that cannot
// be started ends the process with 126: the viewer never runs without
// its proxy.
base::Result<DenyAllListener> start_deny_all_listener();

}  // namespace orlix::tool
