/* A GTK module for tests of whole programs: GTK draws a message box's text
 * and exposes it nowhere an X client can read it, so this module copies the
 * text of every GtkMessageDialog that is mapped into the property
 * _ORLIX_TEST_MESSAGE_TEXT (UTF8_STRING) of the dialog's X window.
 * A test loads it into the program through GTK's own module loading (the
 * "gtk-modules" setting of a settings.ini under the test's HOME), so the
 * program carries nothing for it. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <string.h>

static gboolean on_map(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer data) {
  (void)hint;
  (void)data;
  if (count < 1) return TRUE;
  GObject* object = g_value_get_object(&values[0]);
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

G_MODULE_EXPORT void gtk_module_init(gint* argc, gchar*** argv) {
  (void)argc;
  (void)argv;
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, NULL, NULL);
}
