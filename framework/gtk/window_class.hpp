#pragma once
// Names the program to the window system. Every top-level window the
// process opens afterwards carries `name` as both parts of its WM_CLASS
// (instance and class), and GLib's program name becomes `name`, so a
// desktop ties each window to the launcher entry that names the same class
// (StartupWMClass). Without it GTK derives both from how the process was
// started (the program file's name, or "exe" for a start through
// /proc/self/exe), which differs between the processes of one program.
//
// GTK sets the class part anew while it initialises, so the framework
// initialises GTK only through init_gtk(), which puts the class back.
//
// Usage (first thing in main, before anything opens the display):
//   fw::gtk::set_window_class("my-app");
//   ...
//   if (!fw::gtk::init_gtk()) return no_display();
//
// Thread: the main thread; set_window_class before any other thread runs.

#include <string>

namespace orlix::fw::gtk {

void set_window_class(const std::string& name);

// gtk_init_check without arguments, then the class set above (if any).
bool init_gtk();

}  // namespace orlix::fw::gtk
