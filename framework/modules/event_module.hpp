#pragma once
// "plugin:event|listen" {event, target?}       -> listener id
// "plugin:event|unlisten" {event, eventId}     -> null (the caller's own only)
// "plugin:event|emit" {event, payload?}        -> null, to every window
// "plugin:event|emit_to" {target, event, payload?} -> null, to one label
// Page listeners belong to the calling web view and go with it.
// UI thread.

#include <string_view>

namespace orlix::fw {

class AppCore;
struct Invoke;

void handle_event_module(AppCore& core, std::string_view command, Invoke& call);

}  // namespace orlix::fw
