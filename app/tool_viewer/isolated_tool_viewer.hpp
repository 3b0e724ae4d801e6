#pragma once
// The viewer process's seam: run_isolated_tool_viewer with the real parts.
//
// Usage:
//   seams.viewer = isolated_tool_viewer({.profiles = profiles, .make_backend = make_viewer_backend,
//                                        .slot_folder = slot_folder});
//
// Thread: the main thread.

#include <memory>

#include "app/seams/tool_viewers.hpp"
#include "app/tool_viewer/viewer_parts.hpp"

namespace orlix::app {

std::shared_ptr<IsolatedToolViewer> isolated_tool_viewer(RealViewerInputs inputs);

}  // namespace orlix::app
