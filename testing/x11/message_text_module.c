/* A GTK module for tests of whole programs: GTK draws a message box's text
 * and exposes it nowhere an X client can read it, so this module copies the
 * text of every GtkMessageDialog that is mapped into the property
 * _ORLIX_TEST_MESSAGE_TEXT (UTF8_STRING) of the dialog's X window.
 * Likewise, where a menu bar's items lie: each time the bar is placed, the
 * property _ORLIX_TEST_MENU_ITEMS of its top-level X window lists every
 * item of that bar, one line each, "label<TAB>x<TAB>y<TAB>width<TAB>height"
 * in the window's coordinates, so that a test can click one.
 * A test loads it into the program through GTK's own module loading (the
 * "gtk-modules" setting of a settings.ini in the test's XDG_CONFIG_DIRS), so the
 * program carries nothing for it. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <string.h>

static void watch_menu_bar(GtkWidget* bar);

static gboolean on_map(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer data) {
  (void)hint;
  (void)data;
  if (count < 1) return TRUE;
  GObject* object = g_value_get_object(&values[0]);
  if (GTK_IS_MENU_BAR(object)) {
    watch_menu_bar(GTK_WIDGET(object));
    return TRUE;
  }
  if (!GTK_IS_MESSAGE_DIALOG(object)) return TRUE;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(object));
  if (window == NULL) return TRUE;
  gchar* text = NULL;
  g_object_get(object, "text", &text, NULL);
  if (text == NULL) return TRUE;
  gdk_property_change(window, gdk_atom_intern_static_string("_ORLIX_TEST_MESSAGE_TEXT"),
                      gdk_atom_intern_static_string("UTF8_STRING"), 8, GDK_PROP_MODE_REPLACE, (const guchar*)text,
                      (gint)strlen(text));
  gdk_display_flush(gdk_window_get_display(window));
  g_free(text);
  return TRUE;
}

/* Runs once the layout has settled: the places are final by then. */
static gboolean publish_menu_items(gpointer data) {
  GtkWidget* bar = GTK_WIDGET(data);
  g_object_set_data(G_OBJECT(bar), "orlix-test-publishing", NULL);
  GtkWidget* top = gtk_widget_get_toplevel(bar);
  GdkWindow* window = gtk_widget_is_toplevel(top) ? gtk_widget_get_window(top) : NULL;
  if (window != NULL) {
    GString* lines = g_string_new(NULL);
    GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* it = items; it != NULL; it = it->next) {
      GtkWidget* item = GTK_WIDGET(it->data);
      const gchar* label = GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_label(GTK_MENU_ITEM(item)) : NULL;
      gint x = 0;
      gint y = 0;
      if (label == NULL || !gtk_widget_translate_coordinates(item, top, 0, 0, &x, &y)) continue;
      GtkAllocation place;
      gtk_widget_get_allocation(item, &place);
      g_string_append_printf(lines, "%s\t%d\t%d\t%d\t%d\n", label, x, y, place.width, place.height);
    }
    g_list_free(items);
    gdk_property_change(window, gdk_atom_intern_static_string("_ORLIX_TEST_MENU_ITEMS"),
                        gdk_atom_intern_static_string("UTF8_STRING"), 8, GDK_PROP_MODE_REPLACE,
                        (const guchar*)lines->str, (gint)lines->len);
    gdk_display_flush(gdk_window_get_display(window));
    g_string_free(lines, TRUE);
  }
  g_object_unref(bar);
  return G_SOURCE_REMOVE;
}

static void schedule_publish(GtkWidget* bar) {
  if (g_object_get_data(G_OBJECT(bar), "orlix-test-publishing") != NULL) return;
  g_object_set_data(G_OBJECT(bar), "orlix-test-publishing", bar);
  g_idle_add(publish_menu_items, g_object_ref(bar));
}

static void on_bar_allocated(GtkWidget* bar, GdkRectangle* allocation, gpointer data) {
  (void)allocation;
  (void)data;
  schedule_publish(bar);
}

/* GTK emits size-allocate only for widgets with a handler of it, so the bar
 * gets one when it is mapped; its items are placed by then. */
static void watch_menu_bar(GtkWidget* bar) {
  if (g_object_get_data(G_OBJECT(bar), "orlix-test-watched") == NULL) {
    g_object_set_data(G_OBJECT(bar), "orlix-test-watched", bar);
    g_signal_connect(bar, "size-allocate", G_CALLBACK(on_bar_allocated), NULL);
  }
  schedule_publish(bar);
}

G_MODULE_EXPORT void gtk_module_init(gint* argc, gchar*** argv) {
  (void)argc;
  (void)argv;
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, NULL, NULL);
}
