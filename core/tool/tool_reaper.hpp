#pragma once
// The reaper of the main application: one thread, started once by set-up,
// never joined. It holds ToolChildren only weakly: as long as the state
// exists it reaps ended viewers (reap_tool_viewers, which shows their stop
// messages), lets go of the state and pauses (one second, or the launcher's
// reaper_pause); the first reap happens at once. When the state is gone the
// thread ends.
// Thread: any; the reaper shows messages on its own thread.
//
// Usage:
//   start_tool_reaper(children, launcher);   // children: a shared_ptr<ToolChildren>

#include <memory>

#include "core/tool/tool_children.hpp"
#include "core/tool/tool_launcher.hpp"

namespace orlix::tool {

void start_tool_reaper(std::weak_ptr<ToolChildren> children, ToolLauncher launcher);
void tool_reaper_loop(const std::weak_ptr<ToolChildren>& children, const ToolLauncher& launcher);

}  // namespace orlix::tool
