#pragma once
// The framework's own command modules, reached as "plugin:<module>|<command>"
// after the command authority admitted the call:
//   event   listen, unlisten, emit, emit_to
//   window  the window queries and show/hide/close/set_focus; "label" picks
//           another window, the caller's own by default
//   app     version, name, identifier
// The other core modules (image, menu, path, resources, tray, webview) are
// known and answer "not implemented".
//
// Usage (inside the framework's router):
//   if (handle_core_module(core, "event", "listen", call)) return;
//
// UI thread.

#include <string_view>

namespace orlix::fw {

class AppCore;
struct Invoke;

// False when `module` is not a core module (the call is left untouched).
bool handle_core_module(AppCore& core, std::string_view module, std::string_view command,
                        Invoke& call);

}  // namespace orlix::fw
