#pragma once
// "plugin:window|<command>": the window queries (positions and sizes in
// physical pixels, flags, title, theme, scale factor, monitors, the pointer,
// the list of labels) and show, hide, close, set_focus,
// internal_toggle_maximize. An optional "label" argument names the window;
// the caller's own window by default. The mobile-only queries (activity
// name, scene identifier) answer "not implemented".
// UI thread.

#include <string_view>

namespace orlix::fw {

class AppCore;
struct Invoke;

void handle_window_module(AppCore& core, std::string_view command, Invoke& call);

}  // namespace orlix::fw
