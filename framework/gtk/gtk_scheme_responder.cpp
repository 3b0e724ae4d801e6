// Requests to a caller-supplied scheme: handed to its handler with a
// responder that answers once, on the UI thread, from any thread, and answers
// 500 when dropped unanswered, so a page never hangs.
#include <webkit2/webkit2.h>

#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk/gtk_window.hpp"
#include "framework/gtk/ipc_request.hpp"
#include "framework/gtk/scheme_reply.hpp"
#include "framework/gtk/ui_bound_ref.hpp"

namespace orlix::fw::gtk {

void GtkBackend::on_custom_request(const CustomScheme& scheme, WebKitURISchemeRequest* request) {
  SchemeRequest out;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  out.url = uri != nullptr ? uri : "";
  out.method = method != nullptr ? method : "GET";
  out.path = path != nullptr ? path : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* origin = soup_message_headers_get_one(headers, "Origin")) out.origin = origin;
  }
  auto body = read_request_body(request, kMaxIpcBody);
  if (!body) {
    finish_bytes(request, 413, "Payload Too Large", "text/plain", text_bytes(body.error().message));
    return;
  }
  out.body = std::move(*body);
  if (GtkWebWindow* window = window_for(webkit_uri_scheme_request_get_web_view(request)))
    out.window_label = window->label();

  // Answered once, on the UI thread; an abandoned responder answers 500 so
  // the page never hangs.
  struct Pending {
    UiBoundRef<WebKitURISchemeRequest> request;
    bool done = false;
  };
  std::weak_ptr<GtkBackend> weak = weak_from_this();
  auto pending = std::shared_ptr<Pending>(
      new Pending{UiBoundRef<WebKitURISchemeRequest>(weak, request)}, [weak](Pending* p) {
        auto finish_unanswered = [p] {
          if (!p->done)
            finish_bytes(p->request.get(), 500, "Internal Server Error", "text/plain", text_bytes(""));
          delete p;
        };
        auto backend = weak.lock();
        if (backend && backend->on_ui_thread()) {
          finish_unanswered();
        } else if (!backend || !backend->post(finish_unanswered)) {
          p->done = true;  // the loop is gone: nobody is waiting any more
          delete p;
        }
      });
  SchemeResponder respond = [pending, weak](SchemeResponse response) mutable {
    auto answer = [pending, response = std::move(response)]() {
      if (pending->done) return;
      pending->done = true;
      finish_bytes(pending->request.get(), response.status, response.status < 400 ? "OK" : "Error",
                   response.mime_type, text_bytes(response.body), response.headers);
    };
    auto backend = weak.lock();
    if (backend && backend->on_ui_thread()) {
      answer();
    } else if (backend) {
      backend->post(std::move(answer));
    }
  };
  scheme.handler(out, std::move(respond));
}

}  // namespace orlix::fw::gtk
