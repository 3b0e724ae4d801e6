#pragma once
// Who made an IPC request, decided from what the browser set: the request's
// `Origin` header (which no page script can change) and the address of the
// web view's top document. A request whose origin is not the top document's
// came from a sub-frame (or was made to look like a call it is not) and is
// reported as a sub-frame call, which the framework refuses. A same-origin
// sub-frame cannot be told apart from its parent this way; it could call the
// parent's functions anyway.
//
// Origins are serialised as WebKit sends them: "scheme://host[:port]", with
// the scheme's default port left out; our registered custom schemes keep
// their host ("app://pages.invalid"), unlike the URL Standard's opaque origin.
//
// Usage:
//   auto who = ipc_caller(header_origin, webkit_web_view_get_uri(view));
//   if (!who) refuse();                          // no Origin header at all
//   request.top_frame = who->top_frame; request.frame_url = who->frame_url;
//
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace orlix::fw::gtk {

// The origin a browser would send for a document at `url`; nullopt when the
// document's origin is opaque (about:, data:, file:, a URL without a host, or
// an address that does not parse).
std::optional<std::string> browser_origin(std::string_view url);

struct IpcCallerInfo {
  bool top_frame = false;
  std::string frame_url{};  // the top document's URL, or the caller's origin
};

// nullopt when there is no Origin header (not a page's fetch).
std::optional<IpcCallerInfo> ipc_caller(std::optional<std::string_view> origin_header,
                                        std::string_view top_document_url);

}  // namespace orlix::fw::gtk
