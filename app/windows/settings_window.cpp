/*
 * Turns the current bridge, token and update values into the query of the Settings page and keeps
 * that window to one at a time. An open request either brings the existing window forward or
 * claims the opening, gathers the values on the blocking pool and posts the build to the UI
 * thread. The claim travels with the work through both hops, and the shared busy flag is cleared
 * when the last closure holding it goes away.
 */
#include "app/windows/settings_window.hpp"

#include <utility>

#include "app/context/app_context.hpp"
#include "app/shell/shell_state.hpp"
#include "app/shell/window_events.hpp"
#include "app/windows/local_page_base.hpp"
#include "app/windows/main_window.hpp"
#include "core/update/update_status.hpp"

namespace orlix::app {
namespace {

std::string update_line_now(const fw::AppHandle& app) {
  UpdateStatus status = UpdateStatus::checking();
  if (auto shell = app.try_state<Shell>()) {
    // The status is copied out while the lock is held and formatted afterwards. Without a Shell,
    // or when the lock is refused, the checking status set above stands.
    if (auto held = shell->update_status().lock()) status = **held;
  }
  return update::update_status_line(status, kVersionText);
}

// Ends the opening however the handing-on goes (a refused post, a task the
// runtime dropped, a bridge that threw), so a later press is not lost.
class OpeningClaim {
 public:
  explicit OpeningClaim(std::shared_ptr<SettingsOpening> opening) : opening_(std::move(opening)) {}
  // The source is left null, so its destructor does nothing. Only the claim that ends up holding
  // the pointer clears busy.
  OpeningClaim(OpeningClaim&& other) noexcept : opening_(std::exchange(other.opening_, nullptr)) {}
  OpeningClaim(const OpeningClaim&) = delete;
  OpeningClaim& operator=(const OpeningClaim&) = delete;
  OpeningClaim& operator=(OpeningClaim&&) = delete;
  ~OpeningClaim() {
    if (opening_) opening_->busy = false;
  }

 private:
  std::shared_ptr<SettingsOpening> opening_;
};

}  // namespace

shell::SettingsFacts gather_settings_facts(const fw::AppHandle& app, Bridge& bridge) {
  fw::AppHandle handle = app;
  const BridgeView view = bridge.bridge_view(handle);
  const TokenState token = bridge.token_state();
  auto shell = app.try_state<Shell>();
  return shell::SettingsFacts{
      .version = std::string(kVersionText),
      .origin = shell ? shell->origin() : std::string(),
      .update_line = update_line_now(app),
      .staad_installed = bridge.staad_installed(),
      .bridge_on = view.on,
      .bridge_line = view.line,
      .bridge_detail = view.detail,
      .bridge_link = view.link,
      .token_line = token.line,
      .token_can_forget = token.can_forget,
  };
}

base::Result<void> build_settings_window(const fw::AppHandle& app, Bridge& bridge,
                                         const shell::SettingsFacts& facts) {
  const std::string query = url::serialize_form_urlencoded(shell::settings_query_pairs(facts));
  ORLIX_TRY(auto window, app.create_window({.label = std::string(kSettingsWindowLabel),
                                            .url = local_page_base() + std::string(kSettingsPage) + "?" + query,
                                            .title = std::string(kShellWindowTitle),
                                            .inner_size = fw::LogicalSize{kSettingsWidth, kSettingsHeight},
                                            .resizable = false}));
  (void)set_taskbar_icon(app, *window);
  fw::AppHandle handle = app;
  // Comes last, so a failed window creation returns before the bridge is asked to watch.
  bridge.watch_bridge(handle);
  return {};
}

void open_settings_window(const fw::AppHandle& app, const std::shared_ptr<Bridge>& bridge,
                          const std::shared_ptr<SettingsOpening>& opening) {
  if (quitting(app)) return;
  fw::AppHandle handle = app;
  if (auto window = app.get_window(kSettingsWindowLabel)) {
    // Tells whether the callback ran. It stays false when the quit got in first, and then neither
    // the check nor the census starts.
    bool shown = false;
    show_unless_quitting(app, [&](const fw::AppHandle&) {
      (void)window->show();
      (void)window->set_focus();
      shown = true;
    });
    if (!shown) return;
    bridge->spawn_bridge_check(handle);
    bridge->spawn_census(handle);
    return;
  }
  // exchange sets the flag and returns its old value in one step, so of two simultaneous callers
  // just one reads false and goes on.
  if (opening->busy.exchange(true)) return;
  OpeningClaim claim(opening);
  // Both lambdas are mutable so that the claim can be moved on. Moving it keeps busy true until
  // the UI closure is destroyed, after the build.
  app.runtime().spawn_blocking([app = fw::AppHandle(app), bridge, claim = std::move(claim)]() mutable {
    shell::SettingsFacts facts = gather_settings_facts(app, *bridge);
    (void)app.run_on_ui([app, bridge, facts = std::move(facts), claim = std::move(claim)]() mutable {
      // The values took a while: the quit may have begun meanwhile.
      if (quitting(app)) return;
      (void)build_settings_window(app, *bridge, facts);
    });
  });
}

}  // namespace orlix::app
