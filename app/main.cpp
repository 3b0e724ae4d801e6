// orlix_desktop: the process entry on Linux. Everything that decides what
// this start is lives in run_app; here the real platform parts are chosen.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "app/context/app_context.hpp"
#include "app/inert_seams.hpp"
#include "app/run_app.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk_plugins/gio_url_launcher.hpp"
#include "framework/gtk_plugins/gtk_dialogs.hpp"
#include "framework/gtk_plugins/single_instance.hpp"
#if defined(ORLIX_WITH_MAIN_WINDOW)
#include "app/windows/main_shell_windows.hpp"
#endif

namespace {

using orlix::base::Result;
namespace fw = orlix::fw;

// The GTK backend is made inside run_app, after the context; dialogs asked
// for before that (the viewer's error box) run without it.
struct BackendSlot {
  std::weak_ptr<fw::Backend> backend;
};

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
  fw::gtk_plugins::GtkDialogs dialogs() const { return fw::gtk_plugins::GtkDialogs(slot_->backend); }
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

std::string working_folder() {
  std::string buffer(PATH_MAX, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a child that has gone must come back as EPIPE, not end us.
  ::signal(SIGPIPE, SIG_IGN);

  auto slot = std::make_shared<BackendSlot>();
  orlix::app::RunAppInputs inputs;
  inputs.argv.assign(argv, argv + argc);
  inputs.origin_text = ORLIX_DESKTOP_ORIGIN;
  inputs.working_folder = working_folder();
  inputs.seams = orlix::app::inert_seams();
#if defined(ORLIX_WITH_MAIN_WINDOW)
  inputs.seams.windows = orlix::app::main_shell_windows({.main = {.diagnostics = stderr, .open_settings_window = {}},
                                                         .others = inputs.seams.windows});
#endif
  inputs.platform = orlix::app::PlatformParts{
      .instance_channel = std::make_shared<fw::gtk_plugins::UnixInstanceChannel>(
          fw::gtk_plugins::SingleInstanceOptions{.app_id = std::string(orlix::app::kIdentifier)}),
      .dialogs = std::make_shared<LateBoundDialogs>(slot),
      .launcher = std::make_shared<fw::gtk_plugins::GioUrlLauncher>(),
      .updater = std::make_shared<UnconfiguredUpdater>(),
  };
  inputs.make_backend = [slot](const fw::AppContext& context) -> Result<std::shared_ptr<fw::Backend>> {
    ORLIX_TRY(auto backend, fw::gtk::GtkBackend::create({.pages = context.pages}));
    slot->backend = backend;
    return std::shared_ptr<fw::Backend>(std::move(backend));
  };
  return orlix::app::run_app(std::move(inputs));
}
