#pragma once
// ProcessEndWatch: tells once when a given process ends, from a thread of
// its own that waits on the process's descriptor (pidfd), for a process
// that is not our child or that another part of the program owns (a
// helper process of a web engine that reports nothing when it dies).
//
// Guarantees:
//   - start() holds the process by descriptor and checks that it is the
//     one named (pid and start time), so a reused pid is never watched; a
//     process that already ended cannot be watched (ESRCH).
//   - `on_end` runs at most once, on the watch's thread, when the process
//     has ended. Destroying the watch stops it and waits for the thread:
//     after the destructor `on_end` never runs, so it may hold references
//     to what outlives the watch only. A watch destroyed from within its
//     own `on_end` does not wait (the thread ends when `on_end` returns).
// Errors: OsError (ESRCH: gone, or a different process under that pid).
// Thread: start and destroy from any one thread.
//
// Usage:
//   ORLIX_TRY(auto watch, ProcessEndWatch::start(identity, "browser-watch", [&] { end(127); }));
//   ... keep `watch` for as long as the end matters.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/os_error.hpp"
#include "platform/process_handle.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::platform {

class ProcessEndWatch {
 public:
  static OsResult<std::unique_ptr<ProcessEndWatch>> start(const ProcessIdentity& process, std::string thread_name,
                                                          std::function<void()> on_end);
  ~ProcessEndWatch();
  ProcessEndWatch(const ProcessEndWatch&) = delete;
  ProcessEndWatch& operator=(const ProcessEndWatch&) = delete;

 private:
  ProcessEndWatch(ProcessHandle process, UniqueFd stop) : process_(std::move(process)), stop_(std::move(stop)) {}

  ProcessHandle process_;
  UniqueFd stop_;  // an eventfd: written to stop the thread
  std::thread thread_;
};

}  // namespace orlix::platform
