#include "framework/gtk/window_class.hpp"

#include <gtk/gtk.h>

namespace orlix::fw::gtk {

namespace {

std::string& chosen_class() {
  static std::string name;
  return name;
}

}  // namespace

void set_window_class(const std::string& name) {
  chosen_class() = name;
  // The instance part is GLib's program name; GTK keeps one it finds set.
  g_set_prgname(name.c_str());
  gdk_set_program_class(name.c_str());
}

bool init_gtk() {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // Initialising made the class the program name with a capital letter.
  if (!chosen_class().empty()) gdk_set_program_class(chosen_class().c_str());
  return true;
}

}  // namespace orlix::fw::gtk
