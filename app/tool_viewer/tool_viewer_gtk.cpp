/*
 * Translates the viewer's set-up into the options of the GTK backend and creates the backend from
 * them. Page requests go to the set-up's serve function, and the answer leaves at once or through
 * the page hold. Downloads go to the broker, and the end of a web process goes to the failure
 * hook. The callbacks carry copies of the set-up members they use, so they do not depend on the
 * set-up object staying alive.
 */
#include "app/tool_viewer/tool_viewer_gtk.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "core/tool/request_filter.hpp"
#include "core/tool/viewer_texts.hpp"

namespace orlix::app {

fw::gtk::GtkBackendOptions gtk_viewer_backend_options(const ToolBackendSetup& backend_setup) {
  fw::gtk::CustomScheme scheme{.name = backend_setup.scheme,
                               .secure = true,
                               .cors_enabled = false,
                               .handler = [serve = backend_setup.serve,
                                           hold = backend_setup.page_hold](const fw::gtk::SchemeRequest& request,
                                                                           fw::gtk::SchemeResponder respond) {
                                 auto reply = serve(request.window_label, request.method, request.url);
                                 // The body and headers are moved out of the reply, so the loop
                                 // below has to read the headers from the response.
                                 fw::gtk::SchemeResponse response{.status = reply.status,
                                                                  .mime_type = {},
                                                                  .body = std::move(reply.body),
                                                                  .headers = std::move(reply.headers)};
                                 // The engine takes the MIME type as a field of its own, so it is
                                 // copied out of the headers. The name must match in exactly this
                                 // spelling; without it the type stays empty.
                                 for (const auto& [name, value] : response.headers)
                                   if (name == "Content-Type") response.mime_type = value;
                                 if (!hold) return respond(std::move(response));
                                 // The closure owns both the responder and the response, so the
                                 // answer can wait after this handler has returned. It moves them
                                 // out when run and so can answer only once.
                                 hold->deliver([respond = std::move(respond),
                                                response = std::move(response)]() mutable {
                                   respond(std::move(response));
                                 });
                               }};
  fw::gtk::GtkBackendOptions options;
  options.schemes.push_back(std::move(scheme));
  options.ipc_bridge = false;
  options.all_frames_scripts = {std::string(tool::kToolLockdownScript)};
  options.ephemeral_data = true;
  options.proxy = backend_setup.proxy;
  options.sandbox = true;
  options.warm_gl_driver = true;
  options.recent_files = false;
  options.disabled_features = {"ServiceWorkers", "WebTransport"};
  options.locked_down = true;
  options.on_web_process_ended = [failed = backend_setup.on_engine_failed](std::string_view) {
    // The hook is optional; calling an empty std::function would throw.
    if (failed) failed();
  };
  options.content_filter = fw::gtk::ContentFilter{
      .rules_json = tool::tool_request_filter_rules(backend_setup.origin),
      .store_folder = backend_setup.profile_folder + "/" + std::string(kToolFilterFolder),
      .identifier = std::string(tool::kToolRequestFilterName),
  };
  // Every download waits for the broker; without one, each is cancelled.
  options.on_download_pending = [downloads =
                                     backend_setup.downloads](const fw::gtk::DownloadRequest& request,
                                                              std::shared_ptr<fw::PendingDownload> pending) {
    // The pending download waits for a decision, so it must be cancelled here rather than just
    // ignored.
    if (!downloads) return pending->cancel();
    // The engine's length is optional and unsigned, the broker's is signed. A missing length, or
    // one above INT64_MAX such as 2^63, becomes -1, which the broker refuses as not announced;
    // without the check the conversion could give a negative size. A length of 0 stays 0.
    const std::int64_t announced =
        request.announced_length && *request.announced_length <= static_cast<std::uint64_t>(INT64_MAX)
            ? static_cast<std::int64_t>(*request.announced_length)
            : -1;
    downloads->on_tool_download_starting({.url = request.url,
                                          .suggested_name = request.suggested_filename,
                                          .mime_type = request.mime_type,
                                          .announced_size = announced},
                                         std::move(pending));
  };
  return options;
}

base::Result<std::shared_ptr<fw::Backend>> make_gtk_viewer_backend(const ToolBackendSetup& backend_setup) {
  // A failed creation returns its error from here, so the line below runs only with a backend in
  // hand.
  ORLIX_TRY(auto backend, fw::gtk::GtkBackend::create(gtk_viewer_backend_options(backend_setup)));
  return std::shared_ptr<fw::Backend>(std::move(backend));
}

}  // namespace orlix::app
