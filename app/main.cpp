// orlix_desktop: the process entry on Linux. Everything that decides what
// this start is lives in run_app; here the real platform parts are chosen.
#include <unistd.h>

#include <gtk/gtk.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/context/app_context.hpp"
#include "app/inert_seams.hpp"
#include "app/pages/program_pages.hpp"
#include "app/run_app.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk/gtk_window.hpp"
#include "framework/gtk_plugins/gio_url_launcher.hpp"
#include "framework/gtk_plugins/gtk_dialogs.hpp"
#include "framework/gtk_plugins/tray_backend.hpp"
#include "framework/single_instance_posix/single_instance.hpp"
#include "app/windows/main_shell_windows.hpp"
#include "platform/process.hpp"

namespace {

using orlix::base::Result;
namespace fw = orlix::fw;

// The GTK backend is made inside run_app, after the context, and the
// application after it; dialogs asked for before that (the viewer's error
// box) run without them, and without a parent window.
struct BackendSlot {
  std::weak_ptr<fw::Backend> backend;
  std::weak_ptr<fw::AppCore> app;
};

// UI thread: a dialog's parent is the GTK window behind the window label.
GtkWindow* gtk_window_of(const BackendSlot& slot, std::string_view label) {
  auto core = slot.app.lock();
  if (!core) return nullptr;
  auto window = fw::AppHandle(core).get_window(label);
  if (!window) return nullptr;
  GtkWindow* found = nullptr;
  (void)window->with_native([&](fw::NativeWindow& native) {
    found = GTK_WINDOW(static_cast<fw::gtk::GtkWebWindow&>(native).gtk_window());
  });
  return found;
}

class LateBoundDialogs final : public fw::Dialogs {
 public:
  explicit LateBoundDialogs(std::shared_ptr<BackendSlot> slot) : slot_(std::move(slot)) {}
  Result<std::optional<std::string>> pick_folder(const fw::FolderPickOptions& options) override {
    return dialogs().pick_folder(options);
  }
  Result<std::optional<std::string>> save_file(const fw::SaveOptions& options) override {
    return dialogs().save_file(options);
  }
  Result<fw::MessageAnswer> message(const fw::MessageOptions& options) override {
    return dialogs().message(options);
  }

 private:
  fw::gtk_plugins::GtkDialogs dialogs() const {
    return fw::gtk_plugins::GtkDialogs(
        slot_->backend, {.parent_of = [slot = slot_](std::string_view label) { return gtk_window_of(*slot, label); }});
  }
  std::shared_ptr<BackendSlot> slot_;
};

// No release feed is wired into this build yet: every check says so.
class UnconfiguredUpdater final : public fw::Updater {
 public:
  Result<std::optional<fw::UpdateInfo>> check() override { return fail(); }
  Result<std::vector<std::uint8_t>> download(const fw::UpdateInfo&, fw::DownloadProgress) override { return fail(); }
  Result<void> install(const fw::UpdateInfo&, std::span<const std::uint8_t>) override { return fail(); }

 private:
  static std::unexpected<orlix::base::Error> fail() {
    return orlix::base::fail("Automatic updates are not configured for this build.");
  }
};

// The main window is built first thing in set-up: the earliest moment the
// application is there to be found. Everything else goes to the wrapped seam.
class AppNoticingWindows final : public orlix::app::ShellWindows {
 public:
  AppNoticingWindows(std::shared_ptr<ShellWindows> inner, std::shared_ptr<BackendSlot> slot)
      : inner_(std::move(inner)), slot_(std::move(slot)) {}
  Result<void> build_main_window(fw::AppHandle& app, const std::string& origin) override {
    slot_->app = app.core();
    return inner_->build_main_window(app, origin);
  }
  void show_main_window(fw::AppHandle& app) override { inner_->show_main_window(app); }
  void capture_main_placement(fw::AppHandle& app, fw::Window& window) override {
    inner_->capture_main_placement(app, window);
  }
  Result<void> build_tray(fw::AppHandle& app) override { return inner_->build_tray(app); }
  void return_main_to(fw::AppHandle& app, std::string_view path) override { inner_->return_main_to(app, path); }
  void close_update_window(fw::AppHandle& app) override { inner_->close_update_window(app); }
  void open_sign_in_callback(fw::AppHandle& app, const std::string& link) override {
    inner_->open_sign_in_callback(app, link);
  }

 private:
  std::shared_ptr<ShellWindows> inner_;
  std::shared_ptr<BackendSlot> slot_;
};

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

  auto pages = orlix::app::program_pages();
  if (!pages) {
    std::fprintf(stderr, "%s \xE2\x80\x94 %s\n", std::string(orlix::app::kFailedToStart).c_str(),
                 pages.error().message.c_str());
    return orlix::app::kFatalExitCode;
  }

  auto slot = std::make_shared<BackendSlot>();
  orlix::app::RunAppInputs inputs;
  inputs.argv.assign(argv, argv + argc);
  inputs.origin_text = ORLIX_DESKTOP_ORIGIN;
  inputs.working_folder = working_folder();
  // The context carries the pages and the backend serves the context's copy.
  inputs.pages = std::move(*pages);
  inputs.seams = orlix::app::inert_seams();
  inputs.seams.windows = orlix::app::main_shell_windows({.main = {.diagnostics = stderr, .open_settings_window = {}},
                                                         .others = inputs.seams.windows});
  inputs.seams.windows = std::make_shared<AppNoticingWindows>(inputs.seams.windows, slot);
  inputs.platform = orlix::app::PlatformParts{
      .instance_channel = std::make_shared<fw::single_instance_posix::UnixInstanceChannel>(
          fw::single_instance_posix::SingleInstanceOptions{.app_id = std::string(orlix::app::kIdentifier)}),
      .dialogs = std::make_shared<LateBoundDialogs>(slot),
      .launcher = std::make_shared<fw::gtk_plugins::GioUrlLauncher>(),
      .updater = std::make_shared<UnconfiguredUpdater>(),
  };
  inputs.make_backend = [slot](const fw::AppContext& context) -> Result<std::shared_ptr<fw::Backend>> {
    ORLIX_TRY(auto backend, fw::gtk::GtkBackend::create({.pages = context.pages}));
    slot->backend = backend;
    // The GTK backend has no tray of its own: the status icon or the
    // desktop's indicator stands in for the notification-area icon.
    return fw::gtk_plugins::with_gtk_tray(std::move(backend));
  };
  return orlix::app::run_app(std::move(inputs));
}
