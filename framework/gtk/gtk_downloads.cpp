// Downloads: WebKit asks where to save; the backend's on_download hook
// names a file or the download is cancelled, and on_download_done hears how
// it ended.
#include <webkit2/webkit2.h>

#include "framework/gtk/gobject_ptr.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk/gtk_compat.hpp"
#include "framework/gtk/gtk_window.hpp"

namespace orlix::fw::gtk {

namespace {

struct DownloadState {
  std::weak_ptr<GtkBackend> backend;
  DownloadRequest info;
  bool failed = false;
};
using DownloadSlot = std::shared_ptr<DownloadState>;

template <class F>
void connect_download(WebKitDownload* download, const char* signal, F callback, const DownloadSlot& state) {
  g_signal_connect_data(download, signal, G_CALLBACK(callback), new DownloadSlot(state),
                        +[](gpointer data, GClosure*) { delete static_cast<DownloadSlot*>(data); },
                        GConnectFlags{});
}

}  // namespace

void GtkBackend::connect_downloads() {
  g_signal_connect_data(
      context_, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
        if (auto backend = static_cast<std::weak_ptr<GtkBackend>*>(data)->lock())
          backend->on_download_started(download);
      }),
      new std::weak_ptr<GtkBackend>(weak_from_this()),
      +[](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<GtkBackend>*>(data); },
      GConnectFlags{});
}

void GtkBackend::on_download_started(WebKitDownload* download) {
  auto state = std::make_shared<DownloadState>();
  state->backend = weak_from_this();
  if (GtkWebWindow* window = window_for(webkit_download_get_web_view(download)))
    state->info.window_label = window->label();
  if (WebKitURIRequest* request = webkit_download_get_request(download))
    state->info.url = webkit_uri_request_get_uri(request);

  connect_download(
      download, "decide-destination",
      +[](WebKitDownload* d, gchar* suggested, gpointer data) -> gboolean {
        auto& s = **static_cast<DownloadSlot*>(data);
        s.info.suggested_filename = suggested != nullptr ? suggested : "";
        auto backend = s.backend.lock();
        std::optional<std::string> path;
        if (backend && backend->options().on_download) path = backend->options().on_download(s.info);
        GCharPtr file_uri(path ? g_filename_to_uri(path->c_str(), nullptr, nullptr) : nullptr);
        if (!file_uri) {
          webkit_download_cancel(d);
          return TRUE;
        }
        compat::set_download_destination(d, file_uri.get());
        return TRUE;
      },
      state);
  connect_download(
      download, "failed",
      +[](WebKitDownload*, GError* error, gpointer data) {
        auto& s = **static_cast<DownloadSlot*>(data);
        s.failed = true;
        auto backend = s.backend.lock();
        if (backend && backend->options().on_download_done)
          backend->options().on_download_done(s.info, std::string(error != nullptr ? error->message : "failed"));
      },
      state);
  connect_download(
      download, "finished",
      +[](WebKitDownload*, gpointer data) {
        auto& s = **static_cast<DownloadSlot*>(data);
        // WebKit sends "finished" after "failed" as well.
        if (s.failed) return;
        auto backend = s.backend.lock();
        if (backend && backend->options().on_download_done) backend->options().on_download_done(s.info, std::nullopt);
      },
      state);
}

}  // namespace orlix::fw::gtk
