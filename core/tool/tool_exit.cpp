#include "core/tool/tool_exit.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace orlix::tool {

void JobTerminator::end_job(ToolExit code) {
  // Ending the job kills the browser's processes, and their watchers ask
  // for an end of their own: the first end keeps its code.
  if (ending_.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  const int status = static_cast<int>(code);
  // For a job the viewer belongs to, success does not return: the job ends
  // the viewer last, with the code.
  if (job_.terminate(status)) std::_Exit(status);
  // The job could not be ended: a stop that cannot take the browser with it
  // is a failure of isolation; every other end keeps its code.
  std::_Exit(code == ToolExit::stopped ? static_cast<int>(ToolExit::isolation_lost) : status);
}

void stop_tool_job(ToolTerminator& end, std::string_view) { end.end_job(ToolExit::stopped); }

void fail_tool_probe(ToolTerminator& end) { end.end_job(ToolExit::unresponsive); }

void abort_tool_viewer(ToolTerminator& end) { end.end_job(ToolExit::isolation_lost); }

}  // namespace orlix::tool
