// The update check, until it lands: the status becomes "not configured" and
// its line goes to an open Settings window, so a "Check for updates" there
// never stays on "Checking…"; the install ends the program as the quit path
// expects.
#include "app/context/app_context.hpp"
#include "app/shell_state.hpp"
#include "app/standins/standins.hpp"
#include "app/window_events.hpp"
#include "core/update/update_status.hpp"

namespace orlix::app {
namespace {

constexpr std::string_view kUpdateLineEvent = "shell://update-line";

class UnconfiguredUpdates final : public Updates {
 public:
  void run_update_check(fw::AppHandle& app) override {
    const UpdateStatus status = UpdateStatus::not_configured();
    if (auto shell = app.try_state<Shell>()) {
      if (auto held = shell->update_status().lock()) **held = status;
    }
    (void)app.emit_to(kSettingsWindowLabel, kUpdateLineEvent, update::update_status_line(status, kVersionText));
  }
  void install_update(fw::AppHandle& app) override { app.exit(0); }
};

}  // namespace

std::shared_ptr<Updates> unconfigured_updates() { return std::make_shared<UnconfiguredUpdates>(); }

}  // namespace orlix::app
