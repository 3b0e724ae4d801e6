#include "core/tool/deny_all_responder.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/tool/tool_thread.hpp"

namespace orlix::tool {
namespace {

constexpr std::chrono::milliseconds kSendLimit{100};

}  // namespace

void serve_deny_all(const DenyAllIo& io, const std::atomic<bool>& stop) {
  while (!stop.load()) {
    // Waiting on the listener instead of sleeping answers a connection at
    // once; the flag is still seen within one idle wait.
    auto peer = io.accept_within(kDenyAllIdleWait);
    if (!peer) {
      io.pause(kDenyAllIdleWait);
      continue;
    }
    if (!*peer) continue;
    (void)platform::send_with_timeout(peer->get(), kDenyAllReply, kSendLimit);
  }
}

void serve_deny_all_listener(platform::LoopbackListener listener, std::shared_ptr<std::atomic<bool>> stop) {
  serve_deny_all({.accept_within =
                      [&listener](std::chrono::milliseconds limit) { return listener.accept_within(limit); },
                  .pause = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }},
                 *stop);
  listener.close();
}

base::Result<DenyAllListener> start_deny_all_listener() {
  ORLIX_TRY(platform::LoopbackListener listener, platform::LoopbackListener::open());
  DenyAllListener started{std::make_shared<std::atomic<bool>>(false), listener.port()};
  const bool running = start_tool_thread(
      "tool-deny-all", [listener = std::move(listener), stop = started.stop]() mutable {
        serve_deny_all_listener(std::move(listener), std::move(stop));
      });
  // Without its proxy the viewer must not go on; this is a failed start
  // after the job exists.
  if (!running) std::_Exit(126);
  return started;
}

}  // namespace orlix::tool
