#pragma once
// How the viewer's one window is built: label "isolated-tool" (window and
// web view), the page as its first address, the viewer's title,
// 1100 x 800, and:
//  - the navigation gate as the navigation hook, asked before any request
//    for every navigation of every frame (the engine cannot tell a sub-frame
//    from the page), so after the page every navigation is refused;
//  - every new-window request refused (refuse_tool_new_window), without
//    touching the gate;
//  - "blob:" + origin + "/" always downloaded, never shown, and navigations
//    to it passing the gate untouched (a page's `<a download>` of its own
//    blob arrives as a navigation);
//  - no built-in error page: a failed load leaves the window's document;
//  - the menu handler ("Print…" sets the print deadline then prints
//    natively; "Stop and close tool" ends the job with 0).
// The window keeps the title it is built with: the framework never follows
// a page's document title.
// Thread: the options are made anywhere; their hooks run on the UI thread.
//
// Usage:
//   auto gate = std::make_shared<tool::ToolNavigationGate>(setup.origin);
//   ORLIX_TRY(auto window, app.create_window(tool_window_options(setup, gate, setup.heartbeat)));

#include <memory>
#include <string_view>

#include "app/tool_viewer/tool_window.hpp"
#include "core/tool/heartbeat.hpp"
#include "core/tool/tool_protocol.hpp"
#include "framework/backend/backend.hpp"

namespace orlix::app {

// The new-window hook: every request is dealt with by refusing it, so no
// window opens and the page runs on.
bool refuse_tool_new_window(std::string_view url);

fw::WindowOptions tool_window_options(const ToolWindowSetup& setup,
                                      std::shared_ptr<tool::ToolNavigationGate> gate,
                                      std::shared_ptr<const tool::HeartbeatRecord> record);

}  // namespace orlix::app
