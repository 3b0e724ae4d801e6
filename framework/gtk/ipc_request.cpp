/*
 * Turns a WebKit scheme request into a command call and sends the answer back. Reading checks the
 * method, then the caller's origin, then the command in the path, and only then takes in the body,
 * so a request refused early costs no body read. A call that was read can be answered with JSON
 * and a status; a refusal instead ends the request with an error and no response.
 */
#include "framework/gtk/ipc_request.hpp"

#include <webkit2/webkit2.h>

#include "framework/gtk/gobject_ptr.hpp"
#include "framework/gtk/ipc_caller.hpp"

namespace orlix::fw::gtk {

Result<std::string> read_request_body(WebKitURISchemeRequest* request, std::size_t limit) {
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  // No stream means no body, which is a success with an empty string and not an error.
  if (!stream) return body;
  char buffer[16384];
  for (;;) {
    GErrorPtr error;
    gssize got = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, error.out());
    if (got < 0) return std::unexpected(from_gerror(error.get(), "Reading the request"));
    if (got == 0) break;
    // Checked before appending, so `body` never grows past the limit; a body of exactly `limit`
    // bytes passes. With a limit of 20000, reads of 16384 and 3617 bytes make 20001 and fail.
    if (body.size() + static_cast<std::size_t>(got) > limit)
      return base::fail("The request is too large.");
    body.append(buffer, static_cast<std::size_t>(got));
  }
  return body;
}

Result<IpcCall> read_ipc_request(WebKitURISchemeRequest* request, std::string_view top_document_url) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST")
    return base::fail("A command is sent with POST.");
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  auto who = ipc_caller(origin != nullptr ? std::optional<std::string_view>(origin) : std::nullopt,
                        top_document_url);
  if (!who) return base::fail("A command must come from a page.");

  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path == nullptr || path[0] != '/' || path[1] == '\0') return base::fail("The command is missing.");
  // Unescaping turns "/a%20b" into "a b" and returns null for a broken escape such as "%zz".
  GCharPtr command(g_uri_unescape_string(path + 1, nullptr));
  if (!command || command.str().empty()) return base::fail("The command is not readable.");
  ORLIX_TRY(auto body, read_request_body(request, kMaxIpcBody));
  // A command without arguments still hands on a JSON object.
  if (body.empty()) body = "{}";

  IpcCall call;
  call.request = IpcRequest{.command = command.str(),
                            .args_json = std::move(body),
                            .frame_url = std::move(who->frame_url),
                            .top_frame = who->top_frame};
  // Not null here: without an Origin header `who` would have been empty and the function would
  // have returned.
  call.origin = origin;
  return call;
}

void finish_ipc_reply(WebKitURISchemeRequest* request, std::string_view origin, const IpcReply& reply) {
  // g_bytes_new copies the JSON, so `reply` need not outlive this call while WebKit reads the
  // stream. The stream holds its own reference, which is why ours is dropped below.
  GBytes* bytes = g_bytes_new(reply.json.data(), reply.json.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(reply.json.size())));
  if (reply.ok) {
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  } else {
    // A failed command still carries its JSON to the page, under status 400.
    webkit_uri_scheme_response_set_status(response.get(), 400, "Refused");
  }
  webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page's origin differs from that of the IPC address, so the browser withholds the reply
  // from its script unless this header names that origin.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(origin).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_ipc_refusal(WebKitURISchemeRequest* request, std::string_view message) {
  GError* error = g_error_new_literal(g_quark_from_static_string("orlix-fw-ipc"), 1,
                                      std::string(message).c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  // WebKit keeps its own copy of the error, so this one is ours to free.
  g_error_free(error);
}

}  // namespace orlix::fw::gtk
