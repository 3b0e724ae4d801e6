// Page calls on the IPC scheme, routed to the window whose web view made them.
#include <webkit2/webkit2.h>

#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk/gtk_window.hpp"
#include "framework/gtk/ipc_request.hpp"

namespace orlix::fw::gtk {

void GtkBackend::on_ipc_request(WebKitURISchemeRequest* request) {
  GtkWebWindow* window = window_for(webkit_uri_scheme_request_get_web_view(request));
  if (window == nullptr) {
    finish_ipc_refusal(request, "The calling window is gone.");
    return;
  }
  window->handle_ipc(request);
}

}  // namespace orlix::fw::gtk
