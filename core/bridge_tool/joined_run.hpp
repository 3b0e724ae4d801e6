#pragma once
// JoinedRun: at most one run of a task at a time; a request made while one
// runs joins it rather than queueing another behind it. Only a request made
// under a later generation than the run acts on is carried over: one more
// run follows, so a start is never answered by a run that acts on the
// process before it.
//   - request(generation): true when the caller must start the runner (no
//     run is going); false when the request joined the run in flight.
//   - finish(generation): the runner's question after each run, with the
//     generation the run acted on (nothing when it could not read one):
//     true means run again; false means the runner is done and the next
//     request starts a new one.
// Thread: any; request and finish may race.
//
// Usage:
//   if (checks_.request(generation_now())) start_thread([&] {
//     while (checks_.finish(run_once_and_say_generation())) {}
//   });

#include <cstdint>
#include <mutex>
#include <optional>

namespace orlix::bridge_tool {

class JoinedRun {
 public:
  bool request(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!running_) {
      running_ = true;
      return true;
    }
    if (!wanted_ || *wanted_ < generation) wanted_ = generation;
    return false;
  }

  bool finish(std::optional<std::uint64_t> generation) {
    std::lock_guard lock(mutex_);
    const bool again = wanted_ && generation && *wanted_ > *generation;
    wanted_.reset();
    running_ = again;
    return again;
  }

 private:
  std::mutex mutex_;
  bool running_ = false;
  std::optional<std::uint64_t> wanted_;
};

}  // namespace orlix::bridge_tool
