#include "app/shell/quit.hpp"

#include <memory>
#include <optional>

#include "app/shell/shell_state.hpp"
#include "app/windows/tray.hpp"
#include "framework/plugins/dialog.hpp"
#include "framework/plugins/single_instance.hpp"

namespace orlix::app {
namespace {

bool update_available(const fw::AppHandle& app) {
  auto shell = app.try_state<Shell>();
  if (!shell) return false;
  auto status = shell->update_status().lock();
  return status && (*status)->kind == UpdateStatus::Kind::available;
}

// UI thread. Errors are ignored: a window that cannot be hidden goes with
// the exit anyway.
void hide_everything(const fw::AppHandle& app) {
  for (const auto& window : app.windows()) (void)window->hide();
  if (auto tray = app.tray(kTrayId)) (void)tray->set_visible(false);
}

void hide_everything_soon(const fw::AppHandle& app) {
  if (app.on_ui_thread()) {
    hide_everything(app);
    return;
  }
  std::weak_ptr<fw::AppCore> weak = app.core();
  (void)app.run_on_ui([weak] {
    if (auto core = weak.lock()) hide_everything(fw::AppHandle(std::move(core)));
  });
}

// The loop ends on its own thread, after whatever it was given before.
void exit_on_ui(const fw::AppHandle& app) {
  std::weak_ptr<fw::AppCore> weak = app.core();
  const bool posted = app.run_on_ui([weak] {
    if (auto core = weak.lock()) fw::AppHandle(std::move(core)).exit(kQuitExitCode);
  });
  if (!posted) app.exit(kQuitExitCode);
}

}  // namespace

void quit_app(fw::AppHandle& app, const Seams& seams) {
  // A later start from now on waits for this process to end and opens its
  // files itself, instead of handing them to a program on its way out.
  if (auto instance = app.try_state<fw::SingleInstance>()) instance->refuse_hand_overs();
  // The hidden page may still ask for the folder picker: it is answered as a
  // cancelled one, and nothing shows.
  if (auto dialogs = app.try_state<fw::Dialogs>()) dialogs->refuse_file_dialogs();
  // Set before the hiding: whatever asks to show a window after this finds
  // the quit under way.
  auto shell = app.try_state<Shell>();
  const bool first_quit = !shell || shell->begin_quit();
  hide_everything_soon(app);
  // A second run would stop everything again and start the installer a
  // second time.
  if (!first_quit) return;
  // The stops wait for a worker, a sidecar and the keyring, each within its
  // own limit: off the UI thread, which goes on serving the loop meanwhile.
  app.runtime()
      .spawn_blocking([app, services = seams.services, bridge = seams.bridge]() mutable {
        services->shutdown_desktop_services(app);
        bridge->stop_bridge_quietly(app);
        return update_available(app);
      })
      .then(app.runtime(), [app, updates = seams.updates](std::optional<bool> install) mutable {
        // A stop that failed by throwing must not keep an invisible program
        // running: it exits as if nothing were to be installed.
        if (install.value_or(false)) {
          updates->install_update(app);
          return;
        }
        exit_on_ui(app);
      });
}

}  // namespace orlix::app
