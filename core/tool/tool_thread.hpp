#pragma once
// Starts one of the viewer's long-lived threads: detached (never joined; it
// ends with the process), named when a name is given. Answers false when
// the system could not start it; the caller decides what that means (for
// the viewer's supervision threads: the viewer ends).
// Thread: any.
//
// Usage:
//   if (!start_tool_thread("tool-watchdog", [context] { tool_watchdog(context); }))
//     return abort_tool_viewer(end);

#include <functional>
#include <string>

namespace orlix::tool {

bool start_tool_thread(std::string name, std::move_only_function<void()> body);

}  // namespace orlix::tool
