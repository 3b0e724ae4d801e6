/*
 * Implements the window seam by forwarding each call to the free function of the same name, adding
 * what the seam keeps: the main window's options, the bridge, the tray's actions and the shared
 * state for opening Settings. The factory creates the object and then wires it, so the menu and
 * the tray can call back into it.
 */
#include "app/windows/main_shell_windows.hpp"

#include <utility>

#include "app/windows/navigation_guard.hpp"
#include "app/windows/settings_window.hpp"
#include "app/windows/sign_in_wait.hpp"
#include "app/windows/tray.hpp"
#include "app/windows/update_window.hpp"

namespace orlix::app {
namespace {

class MainShellWindows final : public ShellWindows, public std::enable_shared_from_this<MainShellWindows> {
 public:
  explicit MainShellWindows(MainShellWindowsOptions options) : options_(std::move(options)) {}

  // The menu and the tray reach the Settings window through a weak handle:
  // the application keeps them, and this seam may go first.
  void wire() {
    // weak_from_this() gives an empty handle until a shared_ptr owns the object, so this cannot be
    // done in the constructor.
    std::weak_ptr<MainShellWindows> weak = weak_from_this();
    auto open_settings = [weak](fw::AppHandle& app) {
      if (auto self = weak.lock()) self->open_settings_window(app);
    };
    // A handler supplied by the caller is kept for the menu; the tray gets this seam's own in
    // either case.
    if (!options_.main.open_settings_window) options_.main.open_settings_window = open_settings;
    tray_actions_ = TrayActions{.bridge = options_.bridge, .open_settings = open_settings, .quit = options_.quit};
  }

  base::Result<void> build_main_window(fw::AppHandle& app, const std::string& origin) override {
    return app::build_main_window(app, origin, options_.main);
  }
  // The app:: prefix is needed: without it the name would find this member, and the call would
  // recurse. The parameter called app does not hide the namespace, since a name before :: is not
  // looked up among variables.
  void show_main_window(fw::AppHandle& app) override { app::show_main_window(app); }
  void capture_main_placement(fw::AppHandle& app, fw::Window& window) override {
    app::capture_main_placement(app, window);
  }
  base::Result<void> build_tray(fw::AppHandle& app) override { return app::build_tray(app, tray_actions_); }
  void return_main_to(fw::AppHandle& app, std::string_view path) override { app::return_main_to(app, path); }
  void open_settings_window(fw::AppHandle& app) override {
    app::open_settings_window(app, options_.bridge, settings_opening_);
  }
  base::Result<void> open_update_window(fw::AppHandle& app, const std::string& version) override {
    return app::open_update_window(app, version);
  }
  void close_update_window(fw::AppHandle& app) override { app::close_update_window(app); }
  void refresh_tray_menu(fw::AppHandle& app) override { app::refresh_tray_menu(app, options_.bridge); }
  void open_sign_in_callback(fw::AppHandle& app, const std::string& link) override {
    app::open_sign_in_callback(app, link);
  }

 private:
  MainShellWindowsOptions options_;
  TrayActions tray_actions_;
  // One object for the seam's whole life, handed to each open_settings_window call, so the calls
  // from menu, tray and shell share the same state.
  const std::shared_ptr<SettingsOpening> settings_opening_ = std::make_shared<SettingsOpening>();
};

}  // namespace

std::shared_ptr<ShellWindows> main_shell_windows(MainShellWindowsOptions options) {
  auto windows = std::make_shared<MainShellWindows>(std::move(options));
  // Must come after make_shared and before the seam is handed out, since build_main_window and
  // build_tray use what it sets.
  windows->wire();
  return windows;
}

}  // namespace orlix::app
