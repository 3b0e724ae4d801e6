#pragma once
// The IPC scheme's wire form, on the native side. A page's bridge sends
//   POST <ipc scheme>://localhost/<command, percent-encoded>
//   body: the arguments as JSON text
// and gets the value (status 200) or the error value (status 400) as JSON,
// with Access-Control-Allow-Origin set to the caller's origin so that a
// remote page's fetch may read it. The caller is decided by ipc_caller()
// from the Origin header WebKit set; a request without one, not a POST, or
// with a body over kMaxIpcBody is refused before the framework sees it.
//
// Usage:
//   auto call = read_ipc_request(request, top_document_url);
//   if (!call) return finish_ipc_refusal(request, call.error().message);
//   sink.on_ipc(std::move(call->request), [..](IpcReply r) { finish_ipc_reply(req, origin, r); });
//
// UI thread only.

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/backend/backend.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace orlix::fw::gtk {

inline constexpr std::size_t kMaxIpcBody = 64u << 20;

struct IpcCall {
  IpcRequest request{};
  std::string origin{};  // as the Origin header gave it
};

Result<IpcCall> read_ipc_request(WebKitURISchemeRequest* request, std::string_view top_document_url);
void finish_ipc_reply(WebKitURISchemeRequest* request, std::string_view origin, const IpcReply& reply);
// Answers with a network error: there is no caller to address a reply to.
void finish_ipc_refusal(WebKitURISchemeRequest* request, std::string_view message);

// Reads a request body, all of it or an error past `limit` bytes.
Result<std::string> read_request_body(WebKitURISchemeRequest* request, std::size_t limit);

}  // namespace orlix::fw::gtk
