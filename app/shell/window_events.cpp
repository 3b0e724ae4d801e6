#include "app/shell/window_events.hpp"

#include "app/commands/trusted_caller.hpp"
#include "app/shell/quit.hpp"

namespace orlix::app {

void on_window_event(fw::AppHandle& app, const Seams& seams, fw::Window& window, fw::WindowEvent& event) {
  if (event.kind() == fw::WindowEventKind::close_requested && window.label() == kMainWindowLabel) {
    seams.windows->capture_main_placement(app, window);
    // The window never closes by itself: either it hides, or the quit path
    // ends everything in order.
    event.prevent_close();
    if (!seams.bridge->is_off(app) || seams.services->services_enabled(app)) {
      (void)window.hide();
      return;
    }
    quit_app(app, seams);
    return;
  }
  if (event.kind() == fw::WindowEventKind::destroyed && window.label() == kSettingsWindowLabel) {
    seams.bridge->release_bridge_watcher(app);
  }
}

}  // namespace orlix::app
