/*
 * Builds the tray icon with its menu and turns clicks on them into actions on the window, the
 * settings, the bridge and the quit. build_tray_menu draws the bridge's present state into a menu;
 * build_tray uses it once at set-up, and refresh_tray_menu uses it again from a task on the UI
 * thread. The item ids tie the two halves together: the menu is built with them and on_tray_menu
 * picks the action by them.
 */
#include "app/windows/tray.hpp"

#include <string>

#include "app/windows/main_window.hpp"
#include "core/shell/settings_query.hpp"
#include "framework/context/png_image.hpp"

namespace orlix::app {

fw::Menu build_tray_menu(fw::AppHandle& app, Bridge& bridge) {
  const BridgeView view = bridge.bridge_view(app);
  // Without the program installed the switch is greyed out, and the line below it says so in place
  // of the bridge's own text.
  const bool installed = bridge.staad_installed();
  const std::string status = installed ? view.line : std::string(shell::kStaadNotInstalled);
  return fw::Menu{.items = {
                      fw::MenuItem::check(std::string(kTrayStaadItem), "STAAD bridge", view.on, installed),
                      fw::MenuItem::item(std::string(kTrayStaadStateItem), status, false),
                      fw::MenuItem::separator(),
                      fw::MenuItem::item(std::string(kTrayOpenItem), "Open Orlix"),
                      fw::MenuItem::item(std::string(kTraySettingsItem), "Settings\xE2\x80\xA6"),
                      fw::MenuItem::separator(),
                      fw::MenuItem::item(std::string(kTrayQuitItem), "Quit"),
                  }};
}

// actions.bridge must not be null, as the first menu is drawn from it. Both handlers hold a copy
// of the actions, which keeps the bridge alive for as long as they exist.
base::Result<void> build_tray(fw::AppHandle& app, const TrayActions& actions) {
  ORLIX_TRY(const std::string folder, app.resource_folder());
  ORLIX_TRY(fw::Image icon, fw::read_png_file(folder + "/" + std::string(kTrayIconFile)));
  ORLIX_TRY(auto tray,
            app.create_tray(
                {.id = std::string(kTrayId),
                 .icon = std::move(icon),
                 .tooltip = std::string(kTrayTooltip),
                 .menu = build_tray_menu(app, *actions.bridge),
                 .menu_on_left_click = false},
                [actions](fw::AppHandle& handle, std::string_view id) { on_tray_menu(handle, actions, id); },
                [actions](fw::AppHandle& handle, const fw::TrayIconEvent& event) {
                  on_tray_icon(handle, actions, event);
                }));
  (void)tray;
  return {};
}

void refresh_tray_menu(const fw::AppHandle& app, const std::shared_ptr<Bridge>& bridge) {
  // Tray::set_menu waits for the UI thread, and a caller may hold a lock the
  // UI thread is waiting for: hand the whole rebuild over instead.
  (void)app.run_on_ui([handle = fw::AppHandle(app), bridge]() mutable {
    // Looked up when the task runs, not when it is posted, so a tray that is absent by then is
    // simply skipped.
    auto tray = handle.tray(kTrayId);
    if (!tray) return;
    (void)tray->set_menu(build_tray_menu(handle, *bridge));
  });
}

// An id that matches no branch is ignored. Only quit may be left empty; open_settings is called
// without a test and must hold a function.
void on_tray_menu(fw::AppHandle& app, const TrayActions& actions, std::string_view item_id) {
  if (item_id == kTrayOpenItem) {
    show_main_window(app);
  } else if (item_id == kTraySettingsItem) {
    actions.open_settings(app);
  } else if (item_id == kTrayStaadItem) {
    actions.bridge->toggle_bridge(app);
  } else if (item_id == kTrayQuitItem) {
    if (actions.quit) actions.quit(app);
  }
}

void on_tray_icon(fw::AppHandle& app, const TrayActions& actions, const fw::TrayIconEvent& event) {
  if (event.kind == fw::TrayIconEventKind::double_click) {
    show_main_window(app);
  } else if (event.kind == fw::TrayIconEventKind::enter) {
    // The pointer reaching the icon starts a check of the bridge, so its state can be brought up
    // to date before the menu is opened. Other event kinds do nothing.
    actions.bridge->spawn_bridge_check(app);
  }
}

}  // namespace orlix::app
