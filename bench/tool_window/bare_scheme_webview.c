/* The baseline of the tool window benchmark: the least a program can do to
 * show a page from a custom scheme in a WebKitGTK window. It serves the
 * file named by its first argument as bench://localhost/tool.html (the
 * scheme registered secure, as the viewer's is), titles the window with its
 * second argument, and ends when the window is closed. A third argument
 * names an empty folder for its caches (WebKit's and Mesa's shader cache):
 * it then starts as cold as a tool viewer, whose profile is new each time. */
#include <stdlib.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gchar* page_bytes;
static gsize page_size;

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  GInputStream* stream = g_memory_input_stream_new_from_data(page_bytes, (gssize)page_size, NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)page_size, "text/html");
  g_object_unref(stream);
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (!g_file_get_contents(argv[1], &page_bytes, &page_size, NULL)) return 2;
  if (argc > 3) {
    setenv("XDG_CACHE_HOME", argv[3], 1);
    setenv("MESA_SHADER_CACHE_DIR", argv[3], 1);
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", serve, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        "bench");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[2]);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/tool.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
