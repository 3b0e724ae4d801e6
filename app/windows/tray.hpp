#pragma once
// The tray icon "orlix": the program's 16 x 16 PNG from its resource folder
// ("icons/tray-16.png"), the tooltip "Orlix Desktop", and a seven-entry
// menu (the bridge switch, the bridge's line, Open Orlix, Settings…, Quit)
// opened by the secondary button only. The menu is a snapshot of the
// bridge, rebuilt whole on each change.
//
// On Linux the icon is a GtkStatusIcon in an XEmbed tray (double clicks and
// the pointer entering are reported) or else a StatusNotifier indicator,
// which reports neither: there "Open Orlix" is the way back to a hidden
// main window.
//
//   - build_tray: UI thread; any error (the file missing or not a PNG, the
//     icon not built) is returned and the program goes on without a tray.
//   - refresh_tray_menu: any thread, also under the bridge's own locks: it
//     only posts one task, which reads the state then and sets the menu, so
//     the last menu set shows the latest state. Nothing without a tray.
//   - on_tray_menu / on_tray_icon: the handlers (UI thread).
//
// Usage:
//   ORLIX_TRY_VOID(build_tray(app, actions));
//   refresh_tray_menu(app, bridge);
//
// Thread: as stated per call.

#include <functional>
#include <memory>
#include <string_view>

#include "app/seams/bridge.hpp"
#include "core/base/error.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

inline constexpr std::string_view kTrayId = "orlix";
inline constexpr std::string_view kTrayIconFile = "icons/tray-16.png";
inline constexpr std::string_view kTrayTooltip = "Orlix Desktop";
inline constexpr std::string_view kTrayStaadItem = "staad";
inline constexpr std::string_view kTrayStaadStateItem = "staad-state";
inline constexpr std::string_view kTrayOpenItem = "open";
inline constexpr std::string_view kTraySettingsItem = "settings";
inline constexpr std::string_view kTrayQuitItem = "quit";

// What the tray's entries and icon events do.
struct TrayActions {
  std::shared_ptr<Bridge> bridge;
  std::function<void(fw::AppHandle&)> open_settings;
  std::function<void(fw::AppHandle&)> quit;
};

fw::Menu build_tray_menu(fw::AppHandle& app, Bridge& bridge);
base::Result<void> build_tray(fw::AppHandle& app, const TrayActions& actions);
void refresh_tray_menu(const fw::AppHandle& app, const std::shared_ptr<Bridge>& bridge);

void on_tray_menu(fw::AppHandle& app, const TrayActions& actions, std::string_view item_id);
void on_tray_icon(fw::AppHandle& app, const TrayActions& actions, const fw::TrayIconEvent& event);

}  // namespace orlix::app
