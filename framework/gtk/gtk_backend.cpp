// The GTK backend's construction, teardown and windows. Its other jobs live
// beside it: the task loop (gtk_task_loop.cpp), scheme registration
// (gtk_scheme_registration.cpp), page serving (gtk_page_serving.cpp), IPC
// routing (gtk_ipc_routing.cpp), scheme responders (gtk_scheme_responder.cpp),
// downloads (gtk_downloads.cpp), monitors (gtk_monitors.cpp) and the content
// filter (gtk_content_filter.cpp).
#include "framework/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app/ui_thread.hpp"
#include "framework/gtk/gtk_window.hpp"
#include "framework/gtk/window_class.hpp"

namespace orlix::fw::gtk {

GtkBackend::GtkBackend(GtkBackendOptions options) : options_(std::move(options)) {}

Result<std::shared_ptr<GtkBackend>> GtkBackend::create(GtkBackendOptions options) {
  std::optional<GlDriverWarmUp> warm_up;
  if (options.warm_gl_driver) warm_up = GlDriverWarmUp::start();
  if (!init_gtk()) return base::fail("The window system could not be reached (is a display set?).");
  if (!options.recent_files) g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
  std::shared_ptr<GtkBackend> backend(new GtkBackend(std::move(options)));
  backend->owner_thread_ = std::this_thread::get_id();
  backend->gl_warm_up_ = std::move(warm_up);
  ORLIX_TRY_VOID(backend->init_context());
  ORLIX_TRY_VOID(backend->compile_content_filter());
  return backend;
}

GtkBackend::~GtkBackend() {
  // WebKit frees its web context only on the thread that made it and aborts
  // without a word elsewhere: name the backend before that happens.
  detail::assert_ui_thread(std::this_thread::get_id() == owner_thread_, "GtkBackend::~GtkBackend");
  queue_.close();
  stop_draining();
  if (content_filter_ != nullptr) webkit_user_content_filter_unref(content_filter_);
  if (context_ != nullptr) g_object_unref(context_);
}

std::optional<EngineVersion> GtkBackend::engine_version() const {
  return EngineVersion{.major = webkit_get_major_version(), .minor = webkit_get_minor_version()};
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

GtkWebWindow* GtkBackend::window_for(WebKitWebView* view) const {
  ORLIX_ASSERT_UI_THREAD(*this);
  auto it = views_.find(view);
  return it == views_.end() ? nullptr : it->second;
}

}  // namespace orlix::fw::gtk
