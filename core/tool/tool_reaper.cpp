/*
 * Reaps ended viewers again and again on a thread of its own, until the shared state is gone.
 */
#include "core/tool/tool_reaper.hpp"

#include <chrono>
#include <thread>
#include <utility>

namespace orlix::tool {

void tool_reaper_loop(const std::weak_ptr<ToolChildren>& children, const ToolLauncher& launcher) {
  for (;;) {
    {
      // Released at the end of this block, before the pause; held longer, it would keep the state
      // alive while the thread sleeps.
      std::shared_ptr<ToolChildren> live = children.lock();
      if (!live) return;
      reap_tool_viewers(*live, launcher.root, launcher.show);
    }
    if (launcher.reaper_pause) {
      launcher.reaper_pause();
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
}

void start_tool_reaper(std::weak_ptr<ToolChildren> children, ToolLauncher launcher) {
  // The closure owns both values, so the references passed to the loop stay valid for its whole
  // run.
  start_launcher_thread("tool-reaper", [children = std::move(children), launcher = std::move(launcher)] {
    tool_reaper_loop(children, launcher);
  });
}

}  // namespace orlix::tool
