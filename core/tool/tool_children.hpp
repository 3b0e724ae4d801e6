#pragma once
// The viewers this process started, and how one is watched until it has
// ended and tidied away.
//
//   - ToolChildren: one poisonable lock around the ordered list of live
//     ToolChild records; shared by the opener, the reaper (weakly), the
//     tools-only waiter and the application's managed state.
//   - ToolChild: the viewer process (its input pipe is the writer thread's,
//     its output goes nowhere) and its profile folder, cleared once removed.
//     Dropping a ToolChild closes its descriptor; it never ends the process.
//   - poll_tool_viewer: asks without waiting whether the viewer has ended.
//     When it has, its whole process group is killed before it is reaped
//     (the unreaped leader keeps the group's id from being reused), so
//     nothing the viewer started outlives it; then its profile folder is
//     removed. Gives the exit status, nothing while it runs, or the
//     system's error.
//   - wait_tool_viewer: the same, waiting for the end.
//   - tool_stop_message: the message for an exit code 124 to 127; any other
//     code, and a viewer ended by a signal (a crash, an out-of-memory kill),
//     has none.
//   - reap_tool_viewers: under the lock polls every child in order; an
//     ended one leaves the list (a polling error keeps it for the next
//     pass); the others keep their order. After the lock is released the
//     stop messages are shown in list order. A poisoned lock: nothing.
// Thread: any; the lock is never held while a message is shown.
//
// Usage:
//   auto children = std::make_shared<ToolChildren>();
//   reap_tool_viewers(*children, root, [](std::string_view text) { show(text); });

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/poisonable.hpp"
#include "core/tool/tool_profile.hpp"
#include "platform/process.hpp"

namespace orlix::tool {

inline constexpr std::string_view kStoppedUnresponsive =
    "The standalone tool stopped because it became unresponsive. Open the tool file again to continue. Inputs "
    "changed since opening may be lost.";
inline constexpr std::string_view kStoppedMemoryLimit =
    "The standalone tool stopped because it exceeded its memory limit. Open the tool file again to continue. "
    "Inputs changed since opening may be lost.";
inline constexpr std::string_view kStoppedIsolationLost =
    "The standalone tool stopped because its required process isolation could not be maintained. Open the tool "
    "file again to continue. Inputs changed since opening may be lost.";
inline constexpr std::string_view kStoppedBrowserFailed =
    "The standalone tool stopped because its browser process failed. Open the tool file again to continue. "
    "Inputs changed since opening may be lost.";

// How the launcher's side shows a message: the error box in the program.
using ShowToolMessage = std::function<void(std::string_view text)>;

struct ToolChild {
  platform::ChildProcess process;
  std::optional<std::string> profile_folder;
};

struct ToolChildren {
  base::Poisonable<std::vector<ToolChild>> list;
};

std::optional<std::string_view> tool_stop_message(const platform::ExitStatus& status);

platform::OsResult<std::optional<platform::ExitStatus>> poll_tool_viewer(ToolChild& child,
                                                                         const ToolProfileRoot& root);
platform::OsResult<platform::ExitStatus> wait_tool_viewer(ToolChild& child, const ToolProfileRoot& root);

void reap_tool_viewers(ToolChildren& children, const ToolProfileRoot& root, const ShowToolMessage& show);

}  // namespace orlix::tool
