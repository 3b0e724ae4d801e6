/*
 * Turns a batch of paths into running viewers. Messages are gathered in a local vector while the
 * list is locked and shown after that scope closes, so a message waiting for the user does not
 * keep the list locked.
 */
#include "core/tool/tool_opener.hpp"

#include <vector>

#include "core/tool/tool_slots.hpp"

namespace orlix::tool {

void open_tool_files(ToolChildren& children, const ToolLauncher& launcher, std::span<const std::string> paths,
                     std::string_view working_folder) {
  if (paths.empty()) return;
  reap_tool_viewers(children, launcher.root, launcher.show);

  std::vector<std::string> messages;
  {
    auto list = children.list.lock();
    if (!list) {
      messages.emplace_back(kToolsUnavailable);
    } else {
      for (const std::string& path : paths) {
        // The size grows with each launch, so it is tested again for each path: with three live
        // viewers, the first path makes four and the second stops the batch.
        if ((*list)->size() >= kLiveViewers) {
          messages.emplace_back(kFourToolsOpen);
          break;
        }
        auto bytes = launcher.read_tool_file(path, working_folder);
        if (!bytes) {
          messages.push_back(std::move(bytes).error().message);
          continue;
        }
        auto child = launch_isolated_tool_viewer(launcher, std::move(*bytes));
        if (!child) {
          messages.emplace_back(kToolCouldNotStart);
          continue;
        }
        (*list)->push_back(std::move(*child));
      }
    }
  }
  for (const std::string& message : messages) launcher.show(message);
}

}  // namespace orlix::tool
