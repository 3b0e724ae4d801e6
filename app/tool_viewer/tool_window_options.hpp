#pragma once
// How the viewer's one window is built: label "isolated-tool" (window and
// web view), first address about:blank, the viewer's title, 1100 x 800, the
// navigation gate as the navigation hook, and the menu handler ("Print…"
// sets the print deadline then prints natively; "Stop and close tool" ends
// the job with 0).
// Thread: the options are made anywhere; their hooks run on the UI thread.
//
// Usage:
//   auto gate = std::make_shared<tool::ToolNavigationGate>(setup.origin);
//   ORLIX_TRY(auto window, app.create_window(tool_window_options(setup, gate, setup.heartbeat)));

#include <memory>

#include "app/tool_viewer/tool_window.hpp"
#include "core/tool/heartbeat.hpp"
#include "core/tool/tool_protocol.hpp"
#include "framework/backend/backend.hpp"

namespace orlix::app {

fw::WindowOptions tool_window_options(const ToolWindowSetup& setup,
                                      std::shared_ptr<tool::ToolNavigationGate> gate,
                                      std::shared_ptr<const tool::HeartbeatRecord> record);

}  // namespace orlix::app
