// Downloads: WebKit asks where to save once the response is in. The
// backend's on_download hook names a file at once, or on_download_pending
// gets the download to start or cancel later (WebKit holds it meanwhile);
// on_download_done and a started download's watch hear how it ended.
#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include "framework/app/ui_thread.hpp"
#include "framework/gtk/gobject_ptr.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk/gtk_compat.hpp"
#include "framework/gtk/gtk_window.hpp"

namespace orlix::fw::gtk {

namespace {

struct DownloadState {
  std::weak_ptr<GtkBackend> backend;
  DownloadRequest info;
  bool failed = false;  // "failed" came; WebKit sends "finished" after it too
  bool ended = false;
  bool started = false;    // a pending download was started into a file
  bool cancelled = false;  // asked of WebKit once: a second cancel is not safe
  std::string claimed;     // the file a started download writes, ours to remove
  DownloadWatch watch;
};
using DownloadSlot = std::shared_ptr<DownloadState>;

template <class F>
void connect_download(WebKitDownload* download, const char* signal, F callback, const DownloadSlot& state) {
  g_signal_connect_data(download, signal, G_CALLBACK(callback), new DownloadSlot(state),
                        +[](gpointer data, GClosure*) { delete static_cast<DownloadSlot*>(data); },
                        GConnectFlags{});
}

void assert_ui_thread(const DownloadState& state) {
  if (auto backend = state.backend.lock()) ORLIX_ASSERT_UI_THREAD(*backend);
}

void cancel_once(WebKitDownload* download, DownloadState& state) {
  if (state.cancelled || state.ended) return;
  state.cancelled = true;
  webkit_download_cancel(download);
}

// Claims the name with an empty file, failing when anything (a link
// included) is already there.
bool create_new_file(const std::string& path) {
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
  auto stream =
      GObjectPtr<GFileOutputStream>::adopt(g_file_create(file.get(), G_FILE_CREATE_PRIVATE, nullptr, nullptr));
  if (!stream) return false;
  return g_output_stream_close(G_OUTPUT_STREAM(stream.get()), nullptr, nullptr) != FALSE;
}

class GtkPendingDownload final : public PendingDownload {
 public:
  GtkPendingDownload(WebKitDownload* download, DownloadSlot state)
      : download_(GObjectPtr<WebKitDownload>::retain(download)), state_(std::move(state)) {}

  ~GtkPendingDownload() override {
    // Nobody will decide any more: WebKit would hold it for ever.
    if (!state_->started) cancel();
  }

  bool start_into(const std::string& path, DownloadWatch watch) override {
    assert_ui_thread(*state_);
    if (state_->started || state_->ended || state_->cancelled) return false;
    GCharPtr file_uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!file_uri || !create_new_file(path)) return false;
    state_->started = true;
    state_->claimed = path;
    state_->watch = std::move(watch);
    // The file is ours now, so WebKit may write over it. Left to refuse an
    // existing file itself, WebKit (2.50) fails the download and deletes
    // that file as well.
    webkit_download_set_allow_overwrite(download_.get(), TRUE);
    compat::set_download_destination(download_.get(), file_uri.get());
    return true;
  }

  void cancel() override {
    assert_ui_thread(*state_);
    cancel_once(download_.get(), *state_);
  }

 private:
  GObjectPtr<WebKitDownload> download_;
  DownloadSlot state_;
};

void read_response(WebKitDownload* download, DownloadRequest& info) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr) return;
  const char* mime = webkit_uri_response_get_mime_type(response);
  info.mime_type = mime != nullptr ? mime : "";
  // WebKit reports 0 for a response that announces no length.
  const guint64 length = webkit_uri_response_get_content_length(response);
  if (length > 0) info.announced_length = length;
}

// How it ended, once: to a started download's watch, then to on_download_done.
void report_end(WebKitDownload* download, DownloadState& s, DownloadEnd end, std::optional<std::string> error) {
  if (s.ended) return;
  s.ended = true;
  const std::uint64_t received = webkit_download_get_received_data_length(download);
  // WebKit removes a stopped download's file only when the stop reaches it
  // while it still writes; a body written whole before that stays. The file
  // was claimed new, so nothing but the download's bytes is lost with it.
  if (end != DownloadEnd::completed && !s.claimed.empty()) (void)g_unlink(s.claimed.c_str());
  if (s.started && s.watch.on_ended) s.watch.on_ended(end, received);
  auto backend = s.backend.lock();
  if (backend && backend->options().on_download_done)
    backend->options().on_download_done(s.info, std::move(error));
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
        const DownloadSlot& slot = *static_cast<DownloadSlot*>(data);
        DownloadState& s = *slot;
        s.info.suggested_filename = suggested != nullptr ? suggested : "";
        read_response(d, s.info);
        auto backend = s.backend.lock();
        if (backend && backend->options().on_download_pending) {
          // TRUE without a destination: WebKit waits until one is set or
          // the download is cancelled.
          backend->options().on_download_pending(s.info, std::make_shared<GtkPendingDownload>(d, slot));
          return TRUE;
        }
        std::optional<std::string> path;
        if (backend && backend->options().on_download) path = backend->options().on_download(s.info);
        GCharPtr file_uri(path ? g_filename_to_uri(path->c_str(), nullptr, nullptr) : nullptr);
        // Claimed first, as a pending download's file is: WebKit would
        // fail on an existing file and delete it.
        if (!file_uri || !create_new_file(*path)) {
          cancel_once(d, s);
          return TRUE;
        }
        webkit_download_set_allow_overwrite(d, TRUE);
        compat::set_download_destination(d, file_uri.get());
        return TRUE;
      },
      state);
  connect_download(
      download, "received-data",
      +[](WebKitDownload* d, guint64, gpointer data) {
        auto& s = **static_cast<DownloadSlot*>(data);
        if (!s.started || s.ended || !s.watch.on_received) return;
        if (!s.watch.on_received(webkit_download_get_received_data_length(d))) cancel_once(d, s);
      },
      state);
  connect_download(
      download, "failed",
      +[](WebKitDownload* d, GError* error, gpointer data) {
        auto& s = **static_cast<DownloadSlot*>(data);
        s.failed = true;
        const bool cancelled =
            g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
        report_end(d, s, cancelled ? DownloadEnd::cancelled : DownloadEnd::failed,
                   std::string(error != nullptr ? error->message : "failed"));
      },
      state);
  connect_download(
      download, "finished",
      +[](WebKitDownload* d, gpointer data) {
        auto& s = **static_cast<DownloadSlot*>(data);
        if (s.failed) return;
        report_end(d, s, DownloadEnd::completed, std::nullopt);
      },
      state);
}

}  // namespace orlix::fw::gtk
