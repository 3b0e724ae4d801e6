#pragma once
// The viewer's isolation checks that may look again at a passing breach
// (each look kBreachLookGapMs after the last) run here, off the UI thread:
// a web engine that pins its threads for a moment must never freeze the
// viewer's window while the checks wait for the next look. Checks run one
// at a time, in the order posted, on one thread of their own, started
// with the first check (through `start_thread`, a tool thread by default)
// and ending with the process.
//
// post() answers false when the thread could not be started; the check
// then never runs, and the caller decides what that means (for the
// viewer: it ends).
// Thread: any; a check runs on the queue's thread and posts its answer to
// wherever it is wanted itself.
//
// Usage:
//   auto checks = std::make_shared<ToolCheckQueue>();
//   if (!checks->post([&] { report(census.check_browser_membership()); })) abort_tool_viewer(end);

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orlix::tool {

class ToolCheckQueue : public std::enable_shared_from_this<ToolCheckQueue> {
 public:
  using ThreadStarter = std::function<bool(std::string name, std::move_only_function<void()> body)>;

  ToolCheckQueue();
  explicit ToolCheckQueue(ThreadStarter start_thread);

  bool post(std::move_only_function<void()> check);

 private:
  void run();

  ThreadStarter start_thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool started_ = false;
  bool failed_ = false;
  std::deque<std::move_only_function<void()>> checks_;
};

}  // namespace orlix::tool
