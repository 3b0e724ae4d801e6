/*
 * Builds the program's seams around a recording host, feeds made-up pointer events to GTK, polls
 * conditions and holds back a loopback response until a test releases it.
 */
#include "tests/gui/program_gui_support.hpp"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "app/program/program_seams.hpp"
#include "app/testing/recording_seams.hpp"

namespace orlix::testing_gui {

// What the program has in this build, with a host that keeps desktop.json in
// memory instead of the user's real one.
app::Seams program_seams(platform::CredentialStore* credentials) {
  app::Seams seams = app::program_seams({.diagnostics = stderr, .credentials = credentials});
  seams.host = std::make_shared<app::testing::RecordingHost>(std::make_shared<app::testing::CallLog>());
  return seams;
}

void click(fw::gtk::GtkWebWindow& w, double x, double y) {
  GtkWidget* view = GTK_WIDGET(w.web_view());
  GdkWindow* gdk = gtk_widget_get_window(view);
  ASSERT_NE(gdk, nullptr);
  GdkDisplay* display = gdk_window_get_display(gdk);
  int root_x = 0;
  int root_y = 0;
  gdk_window_get_origin(gdk, &root_x, &root_y);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops a reference to the window, so the event needs one of its own.
    event->button.window = GDK_WINDOW(g_object_ref(gdk));
    event->button.send_event = FALSE;
    // Shared by all clicks so that times keep rising: the first click presses at 5001 and releases
    // at 5002.
    static guint32 now = 5000;
    event->button.time = ++now;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = root_x + x;
    event->button.y_root = root_y + y;
    event->button.button = 1;
    // The state tells what was held just before the event: nothing for the press, button 1 for the
    // release.
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tried before the clock is read, so even a zero limit gives it one try.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

PageGate::PageGate(testing::LoopbackServer& server, const std::string& path) {
  // The shared future lets several requests wait for the same opening; those that come after it
  // are answered at once.
  server.on("GET", path, [opened = opened_.get_future().share()](const testing::SeenRequest&) {
    opened.wait();
    return testing::Response{.body = "{}"};
  });
}

void PageGate::open() {
  // A second set_value would throw, so the destructor's call after an explicit open() has to do
  // nothing.
  if (!std::exchange(open_, true)) opened_.set_value();
}

}  // namespace orlix::testing_gui
