// A minimal XEmbed system tray, as a panel runs one, for the tray tests: it
// owns the screen's tray selection and embeds every icon that asks to dock,
// in a window at the screen's top-left corner (32 x 32 pixels an icon).
// Prints "ready" once it owns the selection; ends on SIGTERM or when its
// input closes.
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <cstdio>

namespace {

Atom g_opcode = None;
GtkWidget* g_box = nullptr;

GdkFilterReturn on_event(GdkXEvent* raw, GdkEvent*, gpointer) {
  const auto* event = static_cast<XEvent*>(raw);
  constexpr long kRequestDock = 0;
  if (event->type != ClientMessage || event->xclient.message_type != g_opcode ||
      event->xclient.data.l[1] != kRequestDock) {
    return GDK_FILTER_CONTINUE;
  }
  GtkWidget* socket = gtk_socket_new();
  gtk_widget_set_size_request(socket, 32, 32);
  gtk_box_pack_start(GTK_BOX(g_box), socket, FALSE, FALSE, 0);
  gtk_widget_show(socket);
  gtk_socket_add_id(GTK_SOCKET(socket), static_cast<::Window>(event->xclient.data.l[2]));
  return GDK_FILTER_REMOVE;
}

gboolean on_input(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_container_add(GTK_CONTAINER(window), g_box);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(window), 64, 32);
  gtk_widget_show_all(window);

  GdkWindow* gdk_window = gtk_widget_get_window(window);
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  const ::Window xid = GDK_WINDOW_XID(gdk_window);
  const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
  g_opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  gdk_window_add_filter(gdk_window, on_event, nullptr);
  XSetSelectionOwner(display, selection, xid, CurrentTime);
  XClientMessageEvent manager{};
  manager.type = ClientMessage;
  manager.window = DefaultRootWindow(display);
  manager.message_type = XInternAtom(display, "MANAGER", False);
  manager.format = 32;
  manager.data.l[0] = CurrentTime;
  manager.data.l[1] = static_cast<long>(selection);
  manager.data.l[2] = static_cast<long>(xid);
  XSendEvent(display, DefaultRootWindow(display), False, StructureNotifyMask, reinterpret_cast<XEvent*>(&manager));
  XSync(display, False);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
  std::puts("ready");
  std::fflush(stdout);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
