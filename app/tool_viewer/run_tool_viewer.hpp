#pragma once
// run_isolated_tool_viewer: the viewer process's whole life.
//
// In this order: the user's SID; one of the four per-user slots (all busy:
// the four-tools sentence); the processor topology; the job (the viewer a
// member; closed, it ends every member with 126) and its watcher; the
// deadlines and the watchdog; the UI thread pinned; the standard input read
// and checked (a refused tool shows the error page); the start horizon; the
// instance id, addresses and profile folder with "owner.pid"; the
// libraries' cache, configuration, data and temporary folders made in the
// profile and named in the environment (profile_environment.hpp); the context
// stripped; the loopback responder; the download broker (the backend's
// download hook from its creation on; given the application's window and UI
// thread before the window set-up); the application built with the private
// scheme, the refusing command handler, the close hook and the window
// set-up; then run.
//
// Answers: an error text when the viewer could not set itself up (run_app
// shows it). After the job exists every failure ends the job instead: the
// responder is stopped, the profile folder removed, and the job closed
// (exit code 126), so a real viewer never returns from there; with a test's
// job and terminator it returns the text. The watchdog, the pinning of the
// UI thread and the heartbeat end the viewer themselves (126).
// A run that ends through the framework ends the job with 0.
// Thread: the main thread, which becomes the UI thread.
//
// Usage:
//   auto ran = run_isolated_tool_viewer(std::move(context), std::move(rows), parts);
//   if (!ran) show(ran.error().message);

#include <vector>

#include "app/tool_viewer/viewer_parts.hpp"
#include "core/base/error.hpp"
#include "core/tool/compatibility.hpp"
#include "framework/context/app_context.hpp"

namespace orlix::app {

inline constexpr std::string_view kViewerSidInvalid = "The Linux user SID is invalid.";
inline constexpr std::string_view kStartupDeadlineUnavailable =
    "The native browser startup deadline is unavailable.";
inline constexpr std::string_view kViewerEnding = "The isolated tool viewer is ending.";

base::Result<void> run_isolated_tool_viewer(fw::AppContext context, std::vector<tool::Compatibility> table,
                                            ViewerParts& parts);

}  // namespace orlix::app
