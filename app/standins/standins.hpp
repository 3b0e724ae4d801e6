#pragma once
// What this build does where a part is not built yet: one stand-in per
// seam, each in a file of its own, so the module that lands replaces its
// stand-in by deleting one file (and its line here).
//   - Tool viewers and the isolated viewer, the workspace and the STAAD
//     bridge are inert: they register nothing, keep the bridge Off, and
//     answer every request with kPartMissing (a tool file: one stderr line).
//   - The tool viewer's profile folders (the launcher's) refuse, so a
//     viewer ends before its window with kPartMissing.
//
// Usage:
//   seams.workspace = inert_workspace();
//
// Any thread, as each seam says.

#include <memory>
#include <string_view>

#include "app/seams/seams.hpp"
#include "app/tool_viewer/viewer_parts.hpp"

namespace orlix::app {

inline constexpr std::string_view kPartMissing = "This part of Orlix Desktop is not available in this build.";

std::shared_ptr<ToolViewers> inert_tool_viewers();
std::shared_ptr<IsolatedToolViewer> inert_isolated_tool_viewer();
// The viewer's profile folders: none can be made or found.
ViewerProfileFolders pending_tool_profiles();
std::shared_ptr<Workspace> inert_workspace();
std::shared_ptr<Bridge> inert_bridge();

}  // namespace orlix::app
