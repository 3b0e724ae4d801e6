#pragma once
// The Settings window, `settings`: the local page "settings.html" with the
// fifteen-pair query that is its whole first picture (core/shell
// settings_query), 560 x 620 logical pixels, not resizable, titled "Orlix
// Desktop", with the program's icon.
//   - open_settings_window: when the window exists it is shown and focused,
//     and a bridge check and a tool census start (the page asks for nothing
//     when it is merely brought forward). Otherwise the values are gathered
//     on the blocking pool, since the token store blocks and the UI thread
//     must not, and the window is built on the UI thread, which then asks
//     the bridge to watch (its poller runs while a Settings window is open).
//     A request while one is opening is dropped, so two presses make one
//     window. Once the quit has begun nothing is shown or built, also when
//     the values were being gathered as it began. Every error is ignored:
//     the callers have nothing to show it in.
//   - gather_settings_facts: the values as they are now; a poisoned update
//     lock gives the checking line. Blocks: never on the UI thread.
//   - build_settings_window: UI thread; the framework's error is returned.
//
// Usage:
//   SettingsOpening opening;                         // one per program
//   open_settings_window(app, bridge, opening);      // any thread, returns at once
//
// Thread: as stated per call.

#include <atomic>
#include <memory>
#include <string_view>

#include "app/seams/bridge.hpp"
#include "core/shell/settings_query.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

inline constexpr std::string_view kSettingsPage = "settings.html";
inline constexpr std::string_view kShellWindowTitle = "Orlix Desktop";
inline constexpr double kSettingsWidth = 560;
inline constexpr double kSettingsHeight = 620;

// Set while a Settings window is being gathered and built.
struct SettingsOpening {
  std::atomic<bool> busy{false};
};

shell::SettingsFacts gather_settings_facts(const fw::AppHandle& app, Bridge& bridge);

base::Result<void> build_settings_window(const fw::AppHandle& app, Bridge& bridge,
                                         const shell::SettingsFacts& facts);

void open_settings_window(const fw::AppHandle& app, const std::shared_ptr<Bridge>& bridge,
                          const std::shared_ptr<SettingsOpening>& opening);

}  // namespace orlix::app
