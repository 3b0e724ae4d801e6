// orlix_desktop: the process entry on Linux. Everything that decides what
// this start is lives in run_app; here the real platform parts are chosen.
#include <unistd.h>

#include <gtk/gtk.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/context/app_context.hpp"
#include "app/pages/program_pages.hpp"
#include "app/program/program_seams.hpp"
#include "app/shell/program_table.hpp"
#include "app/shell/quit.hpp"
#include "app/shell/run_app.hpp"
#include "app/tool_viewer/profile_folders.hpp"
#include "app/tool_viewer/tool_viewer_gtk.hpp"
#include "app/tool_viewer/viewer_parts.hpp"
#include "app/updater/curl_updater.hpp"
#include "core/services/runtime_process.hpp"
#include "core/supervisor/bridge_process.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk/gtk_window.hpp"
#include "framework/gtk/window_class.hpp"
#include "framework/gtk_plugins/gio_url_launcher.hpp"
#include "framework/gtk_plugins/gtk_dialogs.hpp"
#include "framework/gtk_plugins/standalone_dialogs.hpp"
#include "framework/gtk_plugins/tray_backend.hpp"
#include "framework/single_instance_posix/single_instance.hpp"
#include "platform/instance_folder.hpp"
#include "platform/process.hpp"
#include "platform/system_proxy/gsettings_proxy_reader.hpp"

namespace {

using orlix::base::Result;
namespace fw = orlix::fw;

// The longest way out of this program, as its parts are wired here: the
// services' drain, the bridge's stop (its grace and a last poll), then the
// install's fresh feed check (the build names one feed address; its connect
// and whole-transfer limits, summed to be safe) and the installer's download
// within its deadline. A later start waits for a quitting program at most
// kLaterStartWaitLimit: were the quit to outlast that, the start would fail.
constexpr orlix::app::UpdateTransferLimits kTransferLimits{};
constexpr std::chrono::milliseconds kLongestQuit =
    orlix::services::kStopLimit +
    std::chrono::milliseconds(orlix::supervisor::kStopGraceMs + orlix::supervisor::kStopPollMs) +
    kTransferLimits.connect_timeout + kTransferLimits.feed_timeout + kTransferLimits.installer_deadline;
static_assert(orlix::app::kLaterStartWaitLimit > kLongestQuit,
              "a later start must wait longer than the longest quit");

// The application's dialogs, parented: on the UI thread, a dialog's parent
// is the GTK window behind its window label. The handle is held weakly: the
// dialogs live in the application's own state.
std::shared_ptr<fw::Dialogs> parented_dialogs(fw::AppHandle& app) {
  std::weak_ptr<fw::AppCore> weak = app.core();
  auto parent_of = [weak](std::string_view label) -> GtkWindow* {
    auto core = weak.lock();
    if (!core) return nullptr;
    auto window = fw::AppHandle(core).get_window(label);
    if (!window) return nullptr;
    GtkWindow* found = nullptr;
    (void)window->with_native([&](fw::NativeWindow& native) {
      found = GTK_WINDOW(static_cast<fw::gtk::GtkWebWindow&>(native).gtk_window());
    });
    return found;
  };
  return std::make_shared<fw::gtk_plugins::GtkDialogs>(app.backend_ref(),
                                                       fw::gtk_plugins::GtkDialogsOptions{.parent_of = parent_of});
}

std::string working_folder() {
  std::string buffer(PATH_MAX, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a child that has gone must come back as EPIPE, not end us.
  orlix::platform::ignore_sigpipe();
  // Before any window or message box, in the viewers (started again from
  // this file) as in the first process.
  fw::gtk::set_window_class(std::string(orlix::app::kWindowClass));

  auto pages = orlix::app::program_pages();
  if (!pages) {
    std::fprintf(stderr, "%s \xE2\x80\x94 %s\n", std::string(orlix::app::kFailedToStart).c_str(),
                 pages.error().message.c_str());
    return orlix::app::kFatalExitCode;
  }

  orlix::app::RunAppInputs inputs;
  inputs.argv.assign(argv, argv + argc);
  inputs.origin_text = ORLIX_DESKTOP_ORIGIN;
  inputs.working_folder = working_folder();
  inputs.compatibility_table_text = orlix::app::program_compatibility_table_text();
  // The context carries the pages and the backend serves the context's copy.
  inputs.pages = std::move(*pages);
  inputs.seams = orlix::app::program_seams(
      {.diagnostics = stderr,
       .viewer = orlix::app::RealViewerInputs{.profiles = orlix::app::system_tool_profile_folders(),
                                              .make_backend = orlix::app::make_gtk_viewer_backend,
                                              .slot_folder =
                                                  [] {
                                                    return orlix::platform::prepare_instance_folder(
                                                        orlix::platform::process_environment(),
                                                        orlix::app::kIdentifier, ::getuid());
                                                  },
                                              .tool_dialogs = orlix::app::make_gtk_tool_dialogs()}});
  inputs.platform = orlix::app::PlatformParts{
      .instance_channel = std::make_shared<fw::single_instance_posix::UnixInstanceChannel>(
          fw::single_instance_posix::SingleInstanceOptions{.app_id = std::string(orlix::app::kIdentifier),
                                                           .quit_patience = orlix::app::kLaterStartWaitLimit}),
      // Without an application (a tools-only start, the viewer's error box)
      // there is no loop and no parent: the box shows on its own.
      .dialogs = std::make_shared<fw::gtk_plugins::StandaloneDialogs>(),
      .app_dialogs = parented_dialogs,
      .launcher = std::make_shared<fw::gtk_plugins::GioUrlLauncher>(),
      // The proxy is read at each check: a change in the desktop's settings
      // counts from the next check on.
      .updater =
          orlix::app::curl_updater_builder({.open_system_proxy = orlix::platform::open_gsettings_proxy_reader,
                                            .limits = kTransferLimits}),
  };
  inputs.make_backend = [](const fw::AppContext& context) -> Result<std::shared_ptr<fw::Backend>> {
    ORLIX_TRY(auto backend, fw::gtk::GtkBackend::create({.pages = context.pages}));
    // The GTK backend has no tray of its own: the status icon or the
    // desktop's indicator stands in for the notification-area icon.
    return fw::gtk_plugins::with_gtk_tray(std::move(backend));
  };
  return orlix::app::run_app(std::move(inputs));
}
