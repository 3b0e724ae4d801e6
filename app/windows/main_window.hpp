#pragma once
// The main window: the one window that shows the deployed web application.
//   - build_main_window opens it on the local blank page with its menu, its
//     navigation policy (guard_navigation), the saved placement (or 1440 x
//     900 logical pixels, at least 880 x 600) and the F11 key; then sets the
//     program's icon, learns the local page base and adds the user-agent
//     marker, and only then sends it to "<origin>/workspace", so the
//     marker is in place before the first request to the web application.
//     Errors: building the window or the last navigation (they fail the
//     start). The icon and the marker only write a line to `diagnostics`
//     and the build goes on; maximising from the saved placement is ignored.
//   - toggle_full_screen flips full screen, saving the windowed placement
//     first when entering it, and ticks the menu's check item to match.
//   - capture_main_placement stores the placement in desktop.json unless
//     the window is in full screen (so the file keeps the placement of the
//     entry into full screen); any failing read stores nothing.
//   - show_main_window shows, unminimises and focuses it, on the UI thread
//     and only while the program is not quitting.
//   - The menu's handler and the F11 handler hold only a weak reference to
//     the application.
// Thread: UI thread for build, menu and key handling; the rest from any
// thread (window operations are marshalled by the framework). Failures are
// ignored where noted: nothing here throws or asserts on a window's error.
//
// Usage:
//   MainWindowOptions options{.diagnostics = stderr, .open_settings_window = open_settings};
//   ORLIX_TRY_VOID(build_main_window(app, origin, options));
//   toggle_full_screen(app, *app.get_window(kMainWindowLabel));

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "app/commands/trusted_caller.hpp"
#include "core/base/error.hpp"
#include "core/shell/desktop_settings.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

inline constexpr std::string_view kMainTitle = "Workspace";
inline constexpr std::string_view kWorkspaceAddressPath = "/workspace";
inline constexpr double kMainWidth = 1440;
inline constexpr double kMainHeight = 900;
inline constexpr double kMainMinWidth = 880;
inline constexpr double kMainMinHeight = 600;

inline constexpr std::string_view kDesktopMenu = "Desktop";
inline constexpr std::string_view kViewMenu = "View";
inline constexpr std::string_view kLocalWorksheetsItem = "main-local-worksheets";
inline constexpr std::string_view kSettingsItem = "main-settings";
inline constexpr std::string_view kConnectionDetailsItem = "main-connection-details";
inline constexpr std::string_view kFullScreenItem = "main-full-screen";
inline constexpr std::string_view kLocalWorksheetsLabel = "Local worksheets\xE2\x80\xA6";
inline constexpr std::string_view kSettingsLabel = "Settings\xE2\x80\xA6";
inline constexpr std::string_view kConnectionDetailsLabel = "Connection details\xE2\x80\xA6";
inline constexpr std::string_view kFullScreenLabel = "Full screen (F11)";
inline constexpr std::string_view kWebSettingsPath = "/settings/desktop";

inline constexpr std::string_view kIconNotInstalled =
    "Orlix Desktop: the taskbar icon could not be installed \xE2\x80\x94 ";
inline constexpr std::string_view kMarkerNotApplied =
    "Orlix Desktop: the user-agent marker was not applied \xE2\x80\x94 ";

struct MainWindowOptions {
  std::FILE* diagnostics = stderr;
  // "Connection details…"; its errors are its own business.
  std::function<void(fw::AppHandle&)> open_settings_window{};
};

// The menu bar: "Desktop" (three items) then "View" (the full-screen check item).
fw::Menu main_menu();

base::Result<void> build_main_window(fw::AppHandle& app, const std::string& origin, const MainWindowOptions& options);

// Shows, unminimises and focuses `main`; errors ignored; nothing without it.
void show_main_window(const fw::AppHandle& app);

void toggle_full_screen(const fw::AppHandle& app, fw::Window& window);
void capture_main_placement(const fw::AppHandle& app, fw::Window& window);
// Sets `window` of the settings and writes desktop.json; nothing when Shell
// is missing or its settings lock is poisoned.
void store_window_placement(const fw::AppHandle& app, const shell::WindowPlacement& placement);

// The program's own icon on the window.
base::Result<void> set_taskbar_icon(const fw::AppHandle& app, fw::Window& window);
// Appends "OrlixDesktop/<version>" to the web view's user agent.
base::Result<void> apply_user_agent_marker(const fw::AppHandle& app, fw::Window& window);
// Takes the local page base from the window's address (first value wins).
void learn_local_page_base(const fw::Window& window);

void on_main_menu(const fw::AppHandle& app, std::string_view item_id, const MainWindowOptions& options);
// True when the key was handled (the page never sees it).
bool on_accelerator_key(const fw::AppHandle& app, const fw::KeyEvent& event);

}  // namespace orlix::app
