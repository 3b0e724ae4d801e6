#include "app/quit.hpp"

#include "app/shell_state.hpp"

namespace orlix::app {
namespace {

bool update_available(const fw::AppHandle& app) {
  auto shell = app.try_state<Shell>();
  if (!shell) return false;
  auto status = shell->update_status().lock();
  return status && (*status)->kind == UpdateStatus::Kind::available;
}

}  // namespace

void quit_app(fw::AppHandle& app, const Seams& seams) {
  // A second run would download and start the installer a second time.
  if (auto shell = app.try_state<Shell>(); shell && !shell->begin_quit()) return;
  seams.services->shutdown_desktop_services(app);
  seams.bridge->stop_bridge_quietly(app);
  if (!update_available(app)) {
    app.exit(kQuitExitCode);
    return;
  }
  app.runtime().spawn([updates = seams.updates, app]() mutable { updates->install_update(app); });
}

}  // namespace orlix::app
