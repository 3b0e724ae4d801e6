// The framework's side of the start-up benchmark: the same page in one window
// of an App on the GTK backend (bridge, schemes, permission check and all).
// Prints "loaded" when the first load finishes and exits when its standard
// input closes.

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "framework/app/app.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk/gtk_window.hpp"

using namespace orlix;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string url = argv[1];
  auto backend = fw::gtk::GtkBackend::create({});
  if (!backend) {
    std::fprintf(stderr, "framework_webview: %s\n", backend.error().message.c_str());
    return 1;
  }
  fw::AppBuilder builder;
  builder.setup([url](fw::AppHandle& app) -> base::Result<void> {
    ORLIX_TRY(auto window, app.create_window({.label = "main", .url = url}));
    ORLIX_TRY_VOID(window->with_native([](fw::NativeWindow& native) {
      auto& gtk = static_cast<fw::gtk::GtkWebWindow&>(native);
      g_signal_connect(gtk.web_view(), "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         static bool reported = false;
                         if (event != WEBKIT_LOAD_FINISHED || reported) return;
                         reported = true;
                         std::fputs("loaded\n", stdout);
                         std::fflush(stdout);
                       }),
                       nullptr);
    }));
    auto* handle = new fw::AppHandle(app);  // lives until the process ends
    g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                  +[](gint, GIOCondition, gpointer data) -> gboolean {
                    static_cast<fw::AppHandle*>(data)->exit(0);
                    return G_SOURCE_REMOVE;
                  },
                  handle);
    return {};
  });
  auto app = builder.build(fw::AppContext{}, *backend);
  if (!app) {
    std::fprintf(stderr, "framework_webview: %s\n", app.error().message.c_str());
    return 1;
  }
  int code = app->run();
  std::_Exit(code);  // skip tearing down what the process is leaving anyway
}
