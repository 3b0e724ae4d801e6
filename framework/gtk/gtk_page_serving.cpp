// The application's own pages, served by path from the embedded pages on the
// local-page scheme and host.
#include <webkit2/webkit2.h>

#include "framework/gtk/gobject_ptr.hpp"
#include "framework/app/app.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk/scheme_reply.hpp"

namespace orlix::fw::gtk {

void GtkBackend::on_page_request(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The encoded flag keeps percent escapes in the path, so the one decoding is the unescape below.
  GUri* parsed = uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
  // Host and path are copied into strings because the GUri that owns them is released two lines
  // down.
  std::string host = parsed != nullptr && g_uri_get_host(parsed) != nullptr ? g_uri_get_host(parsed) : "";
  std::string path = parsed != nullptr ? g_uri_get_path(parsed) : "";
  if (parsed != nullptr) g_uri_unref(parsed);
  // Gives null for a broken escape or an encoded NUL; such a path is not looked up and ends in the
  // 404.
  GCharPtr decoded(g_uri_unescape_string(path.c_str(), nullptr));
  std::optional<ServedPage> hit;
  if (host == kLocalPageHost && decoded) hit = options_.pages.serve(decoded.get());
  if (!hit) {
    finish_bytes(request, 404, "Not Found", "text/plain", text_bytes("Not found"));
    return;
  }
  finish_bytes(request, 200, "OK", hit->mime_type, hit->bytes);
}

}  // namespace orlix::fw::gtk
