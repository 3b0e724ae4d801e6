#pragma once
// The command authority: every IPC call is checked here before any command
// code runs. The caller's identity comes from the backend (the browser), never
// from the message.
//
// Usage:
//   auto authority = acl::Authority::create(resolved_data);
//   if (auto ok = authority->check("plugin:event|listen", caller); !ok)
//     reject(ok.error().message);         // "Command plugin:event|listen not allowed by ACL"
//   authority->add_capability(json_text);  // all or nothing
//
// check() and add_capability() may be called from any thread.

#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace orlix::fw::acl {

// Who is calling, as the backend observed it.
struct Caller {
  std::string window_label;
  std::string webview_label;
  std::string url;        // the calling frame's document URL, serialised
  bool local = false;     // served from the application's own pages scheme
  bool top_frame = true;  // false for any sub-frame: always refused
};

}  // namespace orlix::fw::acl
