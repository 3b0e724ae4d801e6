#include "core/tool/tool_children.hpp"

#include <utility>

namespace orlix::tool {
namespace {

// Kill on close: whatever the viewer started goes with it, then the viewer
// is reaped. A group that cannot be signalled does not keep the viewer
// from being reaped; its own job has ended its members already.
platform::OsResult<platform::ExitStatus> finish(ToolChild& child, const ToolProfileRoot& root) {
  (void)child.process.kill_group();
  ORLIX_TRY(std::optional<platform::ExitStatus> status, child.process.try_wait());
  ORLIX_ASSERT(status.has_value());  // it had ended, and only this call reaps it
  if (child.profile_folder && remove_tool_profile_dir(root, *child.profile_folder)) child.profile_folder.reset();
  return *status;
}

}  // namespace

std::optional<std::string_view> tool_stop_message(const platform::ExitStatus& status) {
  if (status.kind != platform::ExitStatus::Kind::exited) return std::nullopt;
  switch (status.value) {
    case 124: return kStoppedUnresponsive;
    case 125: return kStoppedMemoryLimit;
    case 126: return kStoppedIsolationLost;
    case 127: return kStoppedBrowserFailed;
    default: return std::nullopt;
  }
}

platform::OsResult<std::optional<platform::ExitStatus>> poll_tool_viewer(ToolChild& child,
                                                                         const ToolProfileRoot& root) {
  ORLIX_TRY(const bool ended, child.process.has_ended());
  if (!ended) return std::optional<platform::ExitStatus>();
  ORLIX_TRY(platform::ExitStatus status, finish(child, root));
  return status;
}

platform::OsResult<platform::ExitStatus> wait_tool_viewer(ToolChild& child, const ToolProfileRoot& root) {
  child.process.close_stdin();
  ORLIX_TRY_VOID(child.process.wait_until_ended());
  return finish(child, root);
}

void reap_tool_viewers(ToolChildren& children, const ToolProfileRoot& root, const ShowToolMessage& show) {
  std::vector<platform::ExitStatus> ended;
  {
    auto list = children.list.lock();
    if (!list) return;
    std::vector<ToolChild> running;
    for (ToolChild& child : **list) {
      auto polled = poll_tool_viewer(child, root);
      if (polled && *polled) {
        ended.push_back(**polled);
      } else {
        running.push_back(std::move(child));
      }
    }
    **list = std::move(running);
  }
  for (const platform::ExitStatus& status : ended) {
    if (auto message = tool_stop_message(status)) show(*message);
  }
}

}  // namespace orlix::tool
