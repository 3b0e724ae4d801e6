#pragma once
// The page side of the IPC bridge: the script injected into the top frame of
// every web view, and the script that hands an event to its listeners.
//
// The injected object, window.__FW_IPC__ (frozen, not writable):
//   invoke(command, args) -> Promise    POST <ipc scheme>://localhost/<command>,
//                                       body the JSON args; resolves with the
//                                       value, rejects with the error value
//   listen(event, handler, {target}) -> Promise<id>
//   unlisten(event, id), emit(event, payload), emitTo(target, event, payload)
//   dispatch(ids, event, payloadText)   called by the native side only
// A handler receives {event, id, payload}. An event that reaches the page
// before the page has learnt its listener's id (the id's reply and the event
// race) is held briefly and handed over when the id arrives.
//
// Usage:
//   auto script = bridge_script("ipc");                      // inject at document start
//   webkit_web_view_evaluate_javascript(view, event_dispatch_script(event).c_str(), ...);
//
// Pure functions; any thread.

#include <string>
#include <string_view>

#include "framework/backend/backend.hpp"

namespace orlix::fw::gtk {

inline constexpr std::string_view kBridgeObjectName = "__FW_IPC__";

// `ipc_scheme` must be a valid scheme name (letters, digits, "+", "-", ".").
std::string bridge_script(std::string_view ipc_scheme);

// Every value is passed as a JSON string literal, so no payload text can
// change what the script does; the page parses it.
std::string event_dispatch_script(const PageEvent& event);

}  // namespace orlix::fw::gtk
