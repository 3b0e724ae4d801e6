/*
 * Builds a WebKit response from an in-memory body, status, type and optional headers, and finishes
 * the request with it, each GObject reference made here being dropped on return.
 */
#include "framework/gtk/scheme_reply.hpp"

#include <webkit2/webkit2.h>

#include "framework/gtk/gobject_ptr.hpp"

namespace orlix::fw::gtk {

void finish_bytes(WebKitURISchemeRequest* request, int status, std::string_view reason,
                  std::string_view mime_type, std::span<const std::uint8_t> body,
                  const std::vector<std::pair<std::string, std::string>>& extra) {
  // g_bytes_new copies the body, so the caller's span need only last for this call; the stream
  // then holds its own reference to the copy.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status),
                                        std::string(reason).c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(mime_type).c_str());
  if (!extra.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : extra) soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The response takes ownership of the headers here, so they are not freed in this function.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace orlix::fw::gtk
