#pragma once
// app/tool_viewer owns the tool viewer process, this program started again
// with the viewer switch for one tool file: its start and whole life
// (run_tool_viewer), what it reaches outside itself (viewer_parts,
// profile_folders) and takes away from the context (viewer_context), its one
// window (tool_window, tool_window_options), its hardening (harden_tool_view),
// its downloads and saves (tool_download_broker, tool_save_dialog,
// tool_dialogs) and its GTK and WebKitGTK glue (tool_viewer_gtk). The main
// program's side, which starts viewers, is app/tool_launcher.
//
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
