#pragma once
// What window events mean to the shell:
//   - the main window asked to close: its placement is saved first; then,
//     while the bridge is not Off or the desktop services are enabled, the
//     window is only hidden (the tray or a later start brings it back);
//     otherwise the close is refused and the quit path ends the program;
//   - the Settings window destroyed: the bridge loses one watcher;
//   - everything else, and every other window, is left alone.
//
// Usage:
//   builder.on_window_event([=](fw::AppHandle& app, fw::Window& w, fw::WindowEvent& e) {
//     on_window_event(app, seams, w, e);
//   });
//
// Thread: UI thread (the framework's window-event hook).

#include <string_view>

#include "app/seams/seams.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

inline constexpr std::string_view kSettingsWindowLabel = "settings";

void on_window_event(fw::AppHandle& app, const Seams& seams, fw::Window& window, fw::WindowEvent& event);

}  // namespace orlix::app
