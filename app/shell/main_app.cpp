/*
 * Assembles the application builder from one bundle of parts, without starting anything itself.
 * The parts move into a shared constant block that the set-up hook keeps alive after the return.
 * When that hook runs, it sets up the shell, then passes on links from a taken-over start, then
 * calls on_started.
 */
#include "app/shell/main_app.hpp"

#include <utility>

#include "app/commands/command_dispatch.hpp"
#include "app/context/app_context.hpp"
#include "app/shell/second_instance.hpp"
#include "app/shell/setup.hpp"
#include "app/shell/window_events.hpp"
#include "framework/plugins/deep_link.hpp"

namespace orlix::app {

fw::AppBuilder main_app_builder(MainAppParts parts) {
  auto shared = std::make_shared<const MainAppParts>(std::move(parts));
  // Refers into the shared block, but the callbacks that capture seams by value copy the object
  // itself, so they do not dangle once this function returns.
  const Seams& seams = shared->seams;

  fw::AppBuilder builder;
  seams.files->manage_states(builder);
  seams.tools->manage_states(builder);
  builder.plugin(std::make_unique<fw::SingleInstancePlugin>(
      shared->platform.instance_channel, shared->argv, shared->working_folder,
      [seams](fw::AppHandle& app, std::vector<std::string> argv, std::string cwd) {
        return on_second_instance(app, seams, std::move(argv), std::move(cwd));
      }));
  builder.invoke_handler(make_command_dispatcher(seams));
  builder.plugin(std::make_unique<fw::DeepLinkPlugin>(std::vector<std::string>{std::string(kLinkScheme)},
                                                      shared->argv));
  builder.plugin(shared->platform.app_dialogs ? std::make_unique<fw::DialogPlugin>(shared->platform.app_dialogs)
                                              : std::make_unique<fw::DialogPlugin>(shared->platform.dialogs));
  builder.plugin(std::make_unique<fw::OpenerPlugin>(shared->platform.launcher));
  if (shared->platform.updater) builder.plugin(std::make_unique<fw::UpdaterPlugin>(shared->platform.updater));
  builder.setup([shared](fw::AppHandle& app) -> base::Result<void> {
    // A failed set-up returns its error from the hook here, so neither the link handover nor
    // on_started is reached.
    ORLIX_TRY_VOID(setup_main_app(app, shared->seams, shared->arguments, shared->working_folder, shared->origin,
                                  shared->diagnostics));
    // A start that waited for a quitting instance would have handed its
    // links over: they reach the sign-in callback as they would have there.
    if (auto instance = app.try_state<fw::SingleInstance>(); instance && instance->took_over()) {
      // The result is dropped on purpose of the cast: links that cannot be handled do not make the
      // start fail.
      if (auto links = app.try_state<fw::DeepLinks>()) (void)links->handle_cli_arguments(shared->argv);
    }
    if (shared->on_started) shared->on_started(app);
    return {};
  });
  builder.on_window_event([seams](fw::AppHandle& app, fw::Window& window, fw::WindowEvent& event) {
    on_window_event(app, seams, window, event);
  });
  return builder;
}

}  // namespace orlix::app
