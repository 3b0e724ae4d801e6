#include "framework/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "framework/app/app.hpp"
#include "framework/gtk/gobject_ptr.hpp"
#include "framework/gtk/gtk_compat.hpp"
#include "framework/gtk/gtk_window.hpp"
#include "framework/gtk/ipc_request.hpp"
#include "framework/gtk/ui_bound_ref.hpp"

namespace orlix::fw::gtk {

namespace {

// Tasks run per turn of the loop before GTK gets to draw and handle input.
constexpr int kTasksPerTurn = 64;

enum class SchemeKind { pages, ipc, custom };

void finish_bytes(WebKitURISchemeRequest* request, int status, std::string_view reason,
                  std::string_view mime_type, std::span<const std::uint8_t> body,
                  const std::vector<std::pair<std::string, std::string>>& extra = {}) {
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
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// What a registered scheme's callback needs. WebKit owns it (freed with the
// registration) and may outlive the backend, hence the weak reference.
struct GtkBackend::SchemeSlot {
  std::weak_ptr<GtkBackend> backend;
  SchemeKind kind;
  std::size_t custom_index = 0;
};

GtkBackend::GtkBackend(GtkBackendOptions options) : options_(std::move(options)) {}

Result<std::shared_ptr<GtkBackend>> GtkBackend::create(GtkBackendOptions options) {
  if (!gtk_init_check(nullptr, nullptr))
    return base::fail("The window system could not be reached (is a display set?).");
  std::shared_ptr<GtkBackend> backend(new GtkBackend(std::move(options)));
  backend->owner_thread_ = std::this_thread::get_id();
  ORLIX_TRY_VOID(backend->init_context());
  return backend;
}

Result<void> GtkBackend::init_context() {
  auto reserved = [&](std::string_view name) {
    return name == kLocalPageScheme || name == options_.ipc_scheme || name == "http" ||
           name == "https" || name == "file" || name == "about" || name == "data" || name == "blob";
  };
  if (options_.ipc_scheme.empty() || options_.ipc_scheme == kLocalPageScheme)
    return base::fail("The IPC scheme must have a name of its own.");
  for (std::size_t i = 0; i < options_.schemes.size(); ++i) {
    const auto& s = options_.schemes[i];
    if (s.name.empty() || reserved(s.name) || !s.handler)
      return base::fail("The scheme \"" + s.name + "\" cannot be registered.");
    for (std::size_t j = 0; j < i; ++j)
      if (options_.schemes[j].name == s.name)
        return base::fail("The scheme \"" + s.name + "\" is registered twice.");
  }

  context_ = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  auto add = [&](const std::string& name, SchemeKind kind, std::size_t index, bool secure, bool cors) {
    auto* slot = new SchemeSlot{weak_from_this(), kind, index};
    webkit_web_context_register_uri_scheme(
        context_, name.c_str(),
        +[](WebKitURISchemeRequest* request, gpointer data) {
          auto* slot = static_cast<SchemeSlot*>(data);
          auto backend = slot->backend.lock();
          if (!backend) {
            finish_ipc_refusal(request, "The application has ended.");
            return;
          }
          switch (slot->kind) {
            case SchemeKind::pages:
              backend->on_page_request(request);
              break;
            case SchemeKind::ipc:
              backend->on_ipc_request(request);
              break;
            case SchemeKind::custom:
              backend->on_custom_request(backend->options().schemes[slot->custom_index], request);
              break;
          }
        },
        slot, +[](gpointer data) { delete static_cast<SchemeSlot*>(data); });
    if (secure) webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    if (cors) webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  };
  add(std::string(kLocalPageScheme), SchemeKind::pages, 0, true, true);
  add(options_.ipc_scheme, SchemeKind::ipc, 0, true, true);
  for (std::size_t i = 0; i < options_.schemes.size(); ++i)
    add(options_.schemes[i].name, SchemeKind::custom, i, options_.schemes[i].secure,
        options_.schemes[i].cors_enabled);

  g_signal_connect_data(
      context_, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
        if (auto backend = static_cast<std::weak_ptr<GtkBackend>*>(data)->lock())
          backend->on_download_started(download);
      }),
      new std::weak_ptr<GtkBackend>(weak_from_this()),
      +[](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<GtkBackend>*>(data); },
      GConnectFlags{});
  return {};
}

GtkBackend::~GtkBackend() {
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    if (drain_source_ != 0) g_source_remove(drain_source_);
    drain_source_ = 0;
    queue_.clear();
  }
  if (context_ != nullptr) g_object_unref(context_);
}

int GtkBackend::run(std::move_only_function<void()> on_start,
                    std::move_only_function<void()> on_stop) {
  ORLIX_ASSERT(std::this_thread::get_id() == owner_thread_);
  bool quitting = false;
  {
    std::lock_guard lock(mutex_);
    running_ = true;
  }
  on_start();
  {
    std::lock_guard lock(mutex_);
    quitting = quitting_;
  }
  if (!quitting) gtk_main();
  on_stop();
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    dropped.swap(queue_);
    if (drain_source_ != 0) g_source_remove(drain_source_);
    drain_source_ = 0;
  }
  // Destroyed unlocked: their promises tell waiters the loop is gone.
  dropped.clear();
  // Let GTK and WebKit finish tearing down what on_stop destroyed.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  std::lock_guard lock(mutex_);
  running_ = false;
  return exit_code_;
}

void GtkBackend::quit(int exit_code) {
  std::lock_guard lock(mutex_);
  if (quitting_) return;  // the first exit code stands
  quitting_ = true;
  accepting_ = false;
  exit_code_ = exit_code;
  // The drain turn sees the flag and leaves the loop.
  schedule_drain_locked();
}

bool GtkBackend::post(std::move_only_function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!accepting_) return false;
  queue_.push_back(std::move(task));
  schedule_drain_locked();
  return true;
}

void GtkBackend::schedule_drain_locked() {
  if (drain_source_ != 0) return;
  drain_source_ = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        static_cast<GtkBackend*>(data)->drain();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkBackend::drain() {
  {
    std::lock_guard lock(mutex_);
    drain_source_ = 0;
  }
  for (int n = 0; n < kTasksPerTurn; ++n) {
    std::move_only_function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (quitting_) {
        if (gtk_main_level() > 0) gtk_main_quit();
        return;
      }
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
  std::lock_guard lock(mutex_);
  if (!queue_.empty() || quitting_) schedule_drain_locked();
}

bool GtkBackend::on_ui_thread() const {
  std::lock_guard lock(mutex_);
  return running_ && std::this_thread::get_id() == owner_thread_;
}

Result<std::unique_ptr<NativeWindow>> GtkBackend::create_window(const WindowOptions& options,
                                                                WindowSink& sink) {
  ORLIX_ASSERT(on_ui_thread());
  ORLIX_TRY(auto window, GtkWebWindow::create(*this, options, sink));
  return std::unique_ptr<NativeWindow>(std::move(window));
}

Result<std::unique_ptr<NativeTray>> GtkBackend::create_tray(const TrayOptions&, TraySink&) {
  return base::fail("A tray icon is not available in this build.");
}

Result<std::vector<Monitor>> GtkBackend::monitors() const {
  ORLIX_ASSERT(on_ui_thread());
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return base::fail("There is no display.");
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  std::vector<Monitor> out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(m, &area);
    double scale = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    Monitor monitor{
        .name = model != nullptr ? model : "monitor-" + std::to_string(i),
        .position = to_physical(LogicalPosition{static_cast<double>(area.x), static_cast<double>(area.y)}, scale),
        .size = to_physical(LogicalSize{static_cast<double>(area.width), static_cast<double>(area.height)}, scale),
        .scale_factor = scale};
    if (m == primary) {
      out.insert(out.begin(), std::move(monitor));
    } else {
      out.push_back(std::move(monitor));
    }
  }
  return out;
}

Result<PhysicalPosition> GtkBackend::cursor_position() const {
  ORLIX_ASSERT(on_ui_thread());
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return base::fail("There is no pointer.");
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* at = gdk_display_get_monitor_at_point(display, x, y);
  double scale = at != nullptr ? gdk_monitor_get_scale_factor(at) : 1.0;
  return to_physical(LogicalPosition{static_cast<double>(x), static_cast<double>(y)}, scale);
}

GtkWebWindow* GtkBackend::window_for(WebKitWebView* view) const {
  auto it = views_.find(view);
  return it == views_.end() ? nullptr : it->second;
}

bool GtkBackend::loads_address(std::string_view url) const {
  const std::string text(url);
  const char* scheme = g_uri_peek_scheme(text.c_str());  // lower-cased, never freed
  if (scheme == nullptr) return false;
  const std::string_view name = scheme;
  if (name == "http" || name == "https" || name == "about" || name == "data" || name == "blob" ||
      name == "file" || name == kLocalPageScheme || name == options_.ipc_scheme)
    return true;
  return std::any_of(options_.schemes.begin(), options_.schemes.end(),
                     [&](const CustomScheme& s) { return s.name == name; });
}

void GtkBackend::on_page_request(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
  std::string host = parsed != nullptr && g_uri_get_host(parsed) != nullptr ? g_uri_get_host(parsed) : "";
  std::string path = parsed != nullptr ? g_uri_get_path(parsed) : "";
  if (parsed != nullptr) g_uri_unref(parsed);
  GCharPtr decoded(g_uri_unescape_string(path.c_str(), nullptr));
  std::optional<ServedPage> hit;
  if (host == kLocalPageHost && decoded) hit = options_.pages.serve(decoded.get());
  if (!hit) {
    finish_bytes(request, 404, "Not Found", "text/plain", text_bytes("Not found"));
    return;
  }
  finish_bytes(request, 200, "OK", hit->mime_type, hit->bytes);
}

void GtkBackend::on_ipc_request(WebKitURISchemeRequest* request) {
  GtkWebWindow* window = window_for(webkit_uri_scheme_request_get_web_view(request));
  if (window == nullptr) {
    finish_ipc_refusal(request, "The calling window is gone.");
    return;
  }
  window->handle_ipc(request);
}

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
