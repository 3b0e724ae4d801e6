// The displays GDK knows, the primary one first, and where the pointer is.
#include <gtk/gtk.h>

#include "framework/gtk/gtk_backend.hpp"

namespace orlix::fw::gtk {

// Walks GDK's monitor indices and converts each logical geometry with that monitor's own scale, so
// a 1920 by 1080 area at scale 2 is reported as 3840 by 2160. A display with no monitors gives an
// empty list, not an error.
Result<std::vector<Monitor>> GtkBackend::monitors() const {
  ORLIX_ASSERT(on_ui_thread());
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return base::fail("There is no display.");
  // May be null; then no entry matches below and the list stays in GDK's index order.
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  std::vector<Monitor> out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(m, &area);
    double scale = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    Monitor monitor{
        .name = model != nullptr ? model : "monitor-" + std::to_string(i),
        .position = to_physical(LogicalPosition{static_cast<double>(area.x), static_cast<double>(area.y)}, scale),
        .size = to_physical(LogicalSize{static_cast<double>(area.width), static_cast<double>(area.height)}, scale),
        .scale_factor = scale};
    // Inserting at the front keeps the others in order: with monitors 0, 1, 2 and 2 primary, the
    // result is 2, 0, 1.
    if (m == primary) {
      out.insert(out.begin(), std::move(monitor));
    } else {
      out.push_back(std::move(monitor));
    }
  }
  return out;
}

Result<PhysicalPosition> GtkBackend::cursor_position() const {
  ORLIX_ASSERT(on_ui_thread());
  GdkDisplay* display = gdk_display_get_default();
  // Each step tolerates a null from the one before, so a missing display, seat or pointer ends in
  // the same error.
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return base::fail("There is no pointer.");
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* at = gdk_display_get_monitor_at_point(display, x, y);
  // A point on no monitor is converted at 1.0, which leaves it unscaled.
  double scale = at != nullptr ? gdk_monitor_get_scale_factor(at) : 1.0;
  return to_physical(LogicalPosition{static_cast<double>(x), static_cast<double>(y)}, scale);
}

}  // namespace orlix::fw::gtk
