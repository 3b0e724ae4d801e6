#pragma once
// The framework's RGBA image as a GdkPixbuf, for window and tray icons.
//
// Usage:
//   gtk_window_set_icon(window, pixbuf_of(icon).get());
//
// Any thread (a pixbuf is plain memory); empty only when GDK cannot allocate.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "framework/context/image.hpp"
#include "framework/gtk/gobject_ptr.hpp"

namespace orlix::fw::gtk {

GObjectPtr<GdkPixbuf> pixbuf_of(const Image& icon);

}  // namespace orlix::fw::gtk
