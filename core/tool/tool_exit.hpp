#pragma once
// How a tool viewer ends: always its whole job at once, with an exit code
// the main process turns into a message.
//
//   0    stop_tool_job: the user stopped the tool or closed its window
//   124  fail_tool_probe, and the watchdog: the page stopped answering
//   125  the job watcher: the job's memory passed its limit
//   126  abort_tool_viewer: supervision or isolation could not be kept up
//   127  the web view's browser process failed
//
// ToolTerminator is the one seam: JobTerminator ends the viewer's job
// (platform::Job::terminate, which ends the viewer last with the code) and,
// should that fail, the viewer alone (std::_Exit); it never returns. The
// first end asked for decides the code: a later one (a helper process seen
// dying because the job is being ended) waits for the process to go. Tests
// pass a recorder that notes the code and returns, so every caller returns
// straight after asking for the end.
// Thread: any; the job may be ended from any thread.
//
// Usage:
//   JobTerminator end(*job);
//   if (!now) return fail_tool_probe(end);        // does not return for real
//   stop_tool_job(end, "close");

#include <atomic>
#include <string_view>

#include "platform/job.hpp"

namespace orlix::tool {

enum class ToolExit : int {
  stopped = 0,
  unresponsive = 124,
  memory_limit = 125,
  isolation_lost = 126,
  browser_failed = 127,
};

class ToolTerminator {
 public:
  virtual ~ToolTerminator() = default;
  virtual void end_job(ToolExit code) = 0;
};

// Ends `job` with the code; when the job cannot be ended, the viewer ends
// alone: with 126 for a stop, with the code itself otherwise.
class JobTerminator final : public ToolTerminator {
 public:
  explicit JobTerminator(platform::Job& job) : job_(job) {}
  [[noreturn]] void end_job(ToolExit code) override;

 private:
  platform::Job& job_;
  std::atomic<bool> ending_{false};
};

// The reason ("stop" from the menu, "close" from the window) only names
// the caller.
void stop_tool_job(ToolTerminator& end, std::string_view reason);
void fail_tool_probe(ToolTerminator& end);
void abort_tool_viewer(ToolTerminator& end);

}  // namespace orlix::tool
