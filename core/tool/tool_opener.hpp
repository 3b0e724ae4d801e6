#pragma once
// open_tool_files: each tool file named on a command line goes to a viewer
// of its own. Called by a tools-only start, by the main application's
// set-up and by a later start handed over to it.
//   1. No paths: nothing happens.
//   2. Ended viewers are reaped first, so they free their places (and their
//      stop messages are shown).
//   3. Under the ToolChildren lock, for the whole batch: with kLiveViewers
//      viewers live, the path and every later one is skipped with one
//      kFourToolsOpen message; otherwise the file is read (its failure: the
//      reader's sentence) and launched (any failure: kToolCouldNotStart; the
//      launcher's own reason is not shown). A poisoned lock opens nothing
//      and says kToolsUnavailable.
//   4. After the lock is released the messages are shown one by one, in
//      the order they arose.
// Thread: the caller's; the messages block it while they are shown.
//
// Usage:
//   open_tool_files(*children, launcher, {"/home/me/beam.orlixtool"}, "/home/me");

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/tool/tool_children.hpp"
#include "core/tool/tool_launcher.hpp"

namespace orlix::tool {

inline constexpr std::size_t kLiveViewers = 4;
inline constexpr std::string_view kToolsUnavailable =
    "Standalone tools are temporarily unavailable. Restart Orlix Desktop.";
inline constexpr std::string_view kToolCouldNotStart =
    "This standalone tool could not start. Check that Orlix Desktop and its required WebKitGTK runtime are "
    "installed.";

void open_tool_files(ToolChildren& children, const ToolLauncher& launcher, std::span<const std::string> paths,
                     std::string_view working_folder);

}  // namespace orlix::tool
