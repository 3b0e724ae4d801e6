#include "app/shell/shell_state.hpp"

namespace orlix::app {

bool quitting(const fw::AppHandle& app) {
  auto shell = app.try_state<Shell>();
  return shell && shell->quitting();
}

void show_unless_quitting(const fw::AppHandle& app, const std::function<void(const fw::AppHandle&)>& show) {
  (void)app.run_on_ui_and_wait([&] {
    if (!quitting(app)) show(app);
  });
}

void set_bridge_base_url(const fw::AppHandle& app, std::optional<std::string> base_url) {
  auto shell = app.try_state<Shell>();
  if (!shell) return;
  // The store writes a copy after the change; a failed write keeps the
  // record in memory, which is the truth for the rest of the run.
  (void)shell->settings().update([&](shell::DesktopSettings& s) { s.baseUrl = std::move(base_url); });
}

}  // namespace orlix::app
