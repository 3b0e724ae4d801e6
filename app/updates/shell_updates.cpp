#include "app/updates/shell_updates.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/shell/error_box.hpp"
#include "app/shell/quit.hpp"
#include "app/shell/shell_state.hpp"
#include "app/shell/window_events.hpp"
#include "core/update/updater_config.hpp"
#include "framework/plugins/dialog.hpp"
#include "framework/plugins/updater.hpp"

namespace orlix::app {
namespace {

using update::UpdateStatus;

constexpr std::string_view kUpdaterPlugin = "updater";

base::Result<std::shared_ptr<fw::Updater>> build_updater(const fw::AppHandle& app) {
  auto source = app.try_state<fw::UpdaterSource>();
  if (!source) return base::fail("cannot build the updater: this program has none");
  return source->build();
}

// Blocking: the updater is built from the settings as they are now, and
// asked once.
UpdateStatus ask_feed(const fw::AppHandle& app) {
  if (!update::updater_config_usable(app.config().plugin_settings(kUpdaterPlugin))) {
    return UpdateStatus::not_configured();
  }
  auto updater = build_updater(app);
  if (!updater) return UpdateStatus::failed(updater.error().message);
  auto found = (*updater)->check();
  if (!found) return UpdateStatus::failed(found.error().message);
  if (!*found) return UpdateStatus::up_to_date();
  // Only the version is kept: the install asks the feed again.
  return UpdateStatus::available((*found)->version);
}

std::string status_line(const fw::AppHandle& app, const UpdateStatus& status) {
  return update::update_status_line(status, app.package().version.to_string());
}

void send_line(const fw::AppHandle& app, const UpdateStatus& status) {
  // Without a Settings window nobody hears it, which is fine.
  (void)app.emit_to(kSettingsWindowLabel, kUpdateLineEvent, status_line(app, status));
}

struct InstallOutcome {
  enum class Kind { started, nothing_newer, not_built, failed };
  Kind kind = Kind::failed;
  std::string error{};
};

// Blocking: build, ask the feed again, download and verify, start.
InstallOutcome install_now(const fw::AppHandle& app) {
  using Kind = InstallOutcome::Kind;
  auto updater = build_updater(app);
  if (!updater) return {Kind::not_built, updater.error().message};
  auto found = (*updater)->check();
  if (!found) return {Kind::failed, found.error().message};
  if (!*found) return {Kind::nothing_newer};
  // No progress is shown: the program is on its way out.
  auto file = (*updater)->download(**found, {});
  if (!file) return {Kind::failed, file.error().message};
  auto started = (*updater)->install(*file);
  if (!started) return {Kind::failed, started.error().message};
  return {Kind::started};
}

void write_not_installed(std::FILE* diagnostics, const std::string& error) {
  std::fprintf(diagnostics, "%.*s%s\n", static_cast<int>(kUpdateNotInstalled.size()), kUpdateNotInstalled.data(),
               error.c_str());
  std::fflush(diagnostics);
}

class ShellUpdates final : public Updates, public std::enable_shared_from_this<ShellUpdates> {
 public:
  explicit ShellUpdates(ShellUpdatesOptions options) : options_(std::move(options)) {}

  fw::BlockingFuture<UpdateStatus> check_update_status(fw::AppHandle& app) override {
    return app.runtime().spawn_blocking([app] { return ask_feed(app); });
  }

  void store_update_status(fw::AppHandle& app, const UpdateStatus& status) override {
    auto shell = app.try_state<Shell>();
    if (!shell) return;
    if (auto held = shell->update_status().lock()) **held = status;
  }

  void run_update_check(fw::AppHandle& app) override {
    check_update_status(app).then(app.runtime(),
                                  [self = shared_from_this(), app](std::optional<UpdateStatus> status) mutable {
                                    if (!status) return;  // dropped unrun: the program is ending
                                    self->store_update_status(app, *status);
                                    send_line(app, *status);
                                    if (status->kind == UpdateStatus::Kind::available) {
                                      // The card exists at most once, so a later check adds none.
                                      if (auto windows = self->options_.windows.lock()) {
                                        (void)windows->open_update_window(app, status->text);
                                      }
                                    }
                                  });
  }

  void install_update(fw::AppHandle& app) override {
    app.runtime()
        .spawn_blocking([app] { return install_now(app); })
        .then(app.runtime(), [self = shared_from_this(), app](std::optional<InstallOutcome> outcome) mutable {
          self->finish_install(app, outcome);
        });
  }

 private:
  void finish_install(fw::AppHandle& app, const std::optional<InstallOutcome>& outcome) {
    using Kind = InstallOutcome::Kind;
    if (outcome && outcome->kind == Kind::failed) {
      report_failed_install(app, outcome->error);
      return;
    }
    if (outcome && outcome->kind == Kind::nothing_newer) {
      if (auto windows = options_.windows.lock()) windows->close_update_window(app);
    }
    if (outcome && outcome->kind == Kind::not_built) write_not_installed(options_.diagnostics, outcome->error);
    // A job dropped unrun means the loop has ended already; asking again is harmless.
    app.exit(kQuitExitCode);
  }

  // Settings closes with the exit, so the line alone would go unseen: the
  // box says it again, and stderr keeps it.
  void report_failed_install(fw::AppHandle& app, std::string error) {
    const UpdateStatus failed = UpdateStatus::failed(std::move(error));
    send_line(app, failed);
    app.runtime()
        .spawn_blocking([app, failed, diagnostics = options_.diagnostics] {
          // Emits are delivered by the UI loop in order, and the exit drops
          // what is still queued: once this empty task has run there, the
          // line has reached the page.
          (void)app.run_on_ui_and_wait([] {});
          write_not_installed(diagnostics, failed.text);
          auto dialogs = app.try_state<fw::Dialogs>();
          show_error_box(dialogs.get(), status_line(app, failed), diagnostics);
        })
        .then(app.runtime(), [app](std::optional<std::monostate>) { app.exit(kQuitExitCode); });
  }

  const ShellUpdatesOptions options_;
};

}  // namespace

std::shared_ptr<Updates> shell_updates(ShellUpdatesOptions options) {
  return std::make_shared<ShellUpdates>(std::move(options));
}

}  // namespace orlix::app
