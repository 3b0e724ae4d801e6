#pragma once
// wait_for_tool_viewers: the waiter of a tools-only start, which has taken
// every started viewer out of ToolChildren. One waiting thread per viewer
// (wait_one_tool_viewer) waits for it to end (tool_children.hpp:
// wait_tool_viewer, which also ends whatever the viewer started and removes
// its profile folder) and sends the result here; the calling thread shows
// the stop message of each result as it arrives, so the messages appear in
// the order in which the viewers ended, and an error result is dropped.
// Returns once every viewer has ended and every message was answered; the
// waiting threads are joined before it returns.
// Thread: the caller's, which shows the messages.
//
// Usage:
//   std::vector<ToolChild> started = std::move(**children->list.lock());
//   wait_for_tool_viewers(std::move(started), launcher);

#include <vector>

#include "core/tool/tool_children.hpp"
#include "core/tool/tool_launcher.hpp"

namespace orlix::tool {

void wait_for_tool_viewers(std::vector<ToolChild> children, const ToolLauncher& launcher);

}  // namespace orlix::tool
