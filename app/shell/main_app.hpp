#pragma once
// The main application's assembly: the framework's application builder with
// the shell's states, plugins and hooks, in this order: FileState,
// ToolChildren, the single-instance plugin (first plugin; its callback is
// on_second_instance), the command dispatcher, the link plugin (the `orlix`
// scheme), the dialog, opener and updater plugins (the updater when the
// platform gives a builder), the set-up hook and the window-event hook.
//
// Usage:
//   fw::AppBuilder builder = main_app_builder(std::move(parts));
//   ORLIX_TRY(fw::App app, builder.build(std::move(context), backend));
//   return app.run();
//
// Thread: the start-up thread.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/seams/seams.hpp"
#include "core/shell/launch_arguments.hpp"
#include "framework/app/app.hpp"
#include "framework/plugins/dialog.hpp"
#include "framework/plugins/opener.hpp"
#include "framework/plugins/single_instance.hpp"
#include "framework/plugins/updater.hpp"

namespace orlix::app {

// The framework-side parts the platform supplies (real ones in the program,
// the headless stand-ins in tests).
struct PlatformParts {
  std::shared_ptr<fw::InstanceChannel> instance_channel;
  // The dialogs of a start without an application (the viewer's error box),
  // and of the application unless app_dialogs makes its own.
  std::shared_ptr<fw::Dialogs> dialogs;
  // Dialogs made with the application, so they can find their parent
  // windows; it must not keep the handle it is given.
  fw::DialogsMaker app_dialogs{};
  std::shared_ptr<fw::UrlLauncher> launcher;
  // From the application's `updater` settings to an updater, at each check
  // and at the install. Empty: the program has no updater, and every check
  // fails saying so.
  fw::UpdaterBuilder updater{};
};

struct MainAppParts {
  Seams seams;
  PlatformParts platform;
  std::vector<std::string> argv;  // as the process got it, program name first
  shell::LaunchArguments arguments;
  std::string working_folder;
  std::string origin;  // normalised
  std::FILE* diagnostics = stderr;
  // UI thread, once set-up has succeeded: for a program that embeds the
  // shell and drives it (a test). It may keep the handle.
  std::function<void(fw::AppHandle&)> on_started{};
};

fw::AppBuilder main_app_builder(MainAppParts parts);

}  // namespace orlix::app
