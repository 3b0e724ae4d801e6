#pragma once
// The tool viewer's backend on GTK and WebKitGTK: nothing served but the
// private scheme (secure, not CORS-enabled), no bridge object, the
// lock-down script in every frame, the engine's data in memory only, every
// request through the viewer's loopback proxy, the engine's sandbox on,
// service workers and WebTransport off, WebRTC and media capture off,
// permissions denied, no context menu, script dialogs dismissed; the
// request filter (every request blocked but the page and the origin's
// blobs) compiled into the profile folder before any window exists; every
// answer of the private scheme waits in the set-up's page hold, when it
// has one, until the viewer releases it; a web process that ends calls the
// backend set-up's engine-failure hook; every download waits for the
// set-up's broker, which starts or cancels it.
// make_gtk_tool_dialogs: the Save dialog (GtkFileChooserNative) and the
// error box (GtkMessageDialog) of tool output saves, owned by the viewer
// window, neither holding up the loop.
// Built into the program and its GUI tests (it is the one part of the
// viewer that names GTK).
// Thread: the thread that becomes the UI thread.
//
// Usage:
//   inputs.make_backend = make_gtk_viewer_backend;
//   inputs.tool_dialogs = make_gtk_tool_dialogs();

#include <memory>

#include "app/tool_viewer/viewer_parts.hpp"
#include "framework/gtk/gtk_backend.hpp"

namespace orlix::app {

// The request filter's compiled form, inside the profile folder.
inline constexpr std::string_view kToolFilterFolder = "content-filters";

fw::gtk::GtkBackendOptions gtk_viewer_backend_options(const ToolBackendSetup& backend_setup);
base::Result<std::shared_ptr<fw::Backend>> make_gtk_viewer_backend(const ToolBackendSetup& backend_setup);
std::shared_ptr<ToolDialogs> make_gtk_tool_dialogs();

}  // namespace orlix::app
