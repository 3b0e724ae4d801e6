/*
 * Assembles the application builder from the given parts and returns it without running it. The
 * callbacks outlive this function, so they own what they use: a copy of the seams, or shared
 * pointers to the parts and the slot. Set-up fills the slot, and the window-event hook reads it to
 * get back to the application.
 */
#include "app/main_app.hpp"

#include <utility>

#include "app/command_dispatch.hpp"
#include "app/context/app_context.hpp"
#include "app/second_instance.hpp"
#include "app/setup.hpp"
#include "app/window_events.hpp"
#include "framework/plugins/deep_link.hpp"

namespace orlix::app {
namespace {

// The window-event hook is not handed the application; set-up, which runs
// before any window exists, leaves it a weak reference.
struct AppSlot {
  // Weak, so a hook kept by the application cannot keep that application alive.
  std::weak_ptr<fw::AppCore> core;
};

}  // namespace

fw::AppBuilder main_app_builder(MainAppParts parts) {
  auto shared = std::make_shared<const MainAppParts>(std::move(parts));
  auto slot = std::make_shared<AppSlot>();
  // Refers into the shared parts, but the callbacks below capture it by value and so hold copies.
  const Seams& seams = shared->seams;

  fw::AppBuilder builder;
  seams.files->manage_states(builder);
  seams.tools->manage_states(builder);
  builder.plugin(std::make_unique<fw::SingleInstancePlugin>(
      shared->platform.instance_channel, shared->argv, shared->working_folder,
      [seams](fw::AppHandle& app, std::vector<std::string> argv, std::string cwd) {
        on_second_instance(app, seams, std::move(argv), std::move(cwd));
      }));
  builder.invoke_handler(make_command_dispatcher(seams));
  builder.plugin(std::make_unique<fw::DeepLinkPlugin>(std::vector<std::string>{std::string(kLinkScheme)},
                                                      shared->argv));
  builder.plugin(std::make_unique<fw::DialogPlugin>(shared->platform.dialogs));
  builder.plugin(std::make_unique<fw::OpenerPlugin>(shared->platform.launcher));
  builder.plugin(std::make_unique<fw::UpdaterPlugin>(shared->platform.updater));
  builder.setup([shared, slot](fw::AppHandle& app) -> base::Result<void> {
    // Must come before setup_main_app, because events of windows made there already need the slot.
    slot->core = app.core();
    return setup_main_app(app, shared->seams, shared->arguments, shared->working_folder, shared->origin,
                          shared->diagnostics);
  });
  builder.on_window_event([seams, slot](fw::Window& window, fw::WindowEvent& event) {
    auto core = slot->core.lock();
    // Events arriving before set-up or after the application is gone are dropped.
    if (!core) return;
    fw::AppHandle app(core);
    on_window_event(app, seams, window, event);
  });
  return builder;
}

}  // namespace orlix::app
