/*
 * Wraps an image's RGBA bytes in a pixbuf, eight bits per channel.
 */
#include "framework/gtk/gtk_pixbuf.hpp"

namespace orlix::fw::gtk {

GObjectPtr<GdkPixbuf> pixbuf_of(const Image& icon) {
  const auto rgba = icon.rgba();
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width()),
                                           static_cast<int>(icon.height()), static_cast<int>(icon.width() * 4));
  // The pixbuf keeps its own reference to the bytes, so ours is dropped.
  g_bytes_unref(bytes);
  return GObjectPtr<GdkPixbuf>::adopt(pixbuf);
}

}  // namespace orlix::fw::gtk
