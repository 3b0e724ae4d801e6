/* The baseline for the start-up benchmark: the least a program can do to show
 * a page in a WebKitGTK web view. Prints "loaded" when the first load
 * finishes and exits when its standard input closes. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static gboolean on_stdin(gint fd, GIOCondition condition, gpointer data) {
  (void)fd;
  (void)condition;
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  static gboolean reported = FALSE;
  if (event != WEBKIT_LOAD_FINISHED || reported) return;
  reported = TRUE;
  fputs("loaded\n", stdout);
  fflush(stdout);
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  g_unix_fd_add(0, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
  gtk_main();
  return 0;
}
