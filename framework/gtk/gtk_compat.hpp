#pragma once
// The GTK/WebKitGTK version differences and workarounds, in one place. Each
// says why it is here and when it can go.
//
// Usage:
//   if (compat::is_main_frame_response(decision)) ask_policy(uri);
//   compat::set_download_destination(download, file_uri);
//
// UI thread only.

#include <webkit2/webkit2.h>

namespace orlix::fw::gtk::compat {

// WebKitGTK 4.1 (checked on 2.50) asks decide-policy with a navigation
// action for sub-frames as well as the main frame and tells them apart only
// at the response stage. Once a navigation action can name its target frame,
// the main frame's policy can move to the action stage (before any request).
inline bool is_main_frame_response(WebKitResponsePolicyDecision* decision) {
  return webkit_response_policy_decision_is_main_frame_main_resource(decision) != FALSE;
}

// WebKitGTK 4.1 takes a download's destination as a URI (6.0 takes a path).
inline void set_download_destination(WebKitDownload* download, const char* file_uri) {
  webkit_download_set_destination(download, file_uri);
}

}  // namespace orlix::fw::gtk::compat
