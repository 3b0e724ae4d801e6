/*
 * Registers a source of updaters as managed state; each request to it gathers the application's
 * settings and identity and hands them to the configured builder.
 */
#include "framework/plugins/updater.hpp"

namespace orlix::fw {

base::Result<std::shared_ptr<Updater>> UpdaterSource::build() const {
  auto core = app_.lock();
  if (!core) return base::fail("cannot build the updater: the application has ended");
  const AppHandle app(core);
  UpdaterBuildInput input{
      .settings = app.config().plugin_settings("updater"),
      .package = app.package(),
      .identifier = app.config().identifier,
      .keep_going =
          [weak = app_] {
            // A weak capture, so an updater still transferring doesn't keep the application alive;
            // a vanished core answers false, like an ended loop.
            auto alive = weak.lock();
            return alive && AppHandle(alive).loop_running();
          },
  };
  return builder_(input);
}

base::Result<PluginStart> UpdaterPlugin::initialize(AppHandle& app) {
  if (!app.manage(std::make_shared<UpdaterSource>(builder_, app.core()))) {
    return base::fail("The updater plugin was added twice.");
  }
  return PluginStart::go_on;
}

}  // namespace orlix::fw
