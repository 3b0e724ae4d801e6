#pragma once
// The shell's own windows and tray: the main window, the way back from the
// sign-in wait page, the sign-in callback link, the Settings window, the
// update card and the tray.
//
// Usage:
//   ORLIX_TRY_VOID(seams.windows->build_main_window(app, origin));   // set-up
//   seams.windows->show_main_window(app);                             // a later start
//
// Thread: as stated per call.

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

class ShellWindows {
 public:
  virtual ~ShellWindows() = default;
  // UI thread. An error fails the start.
  virtual base::Result<void> build_main_window(fw::AppHandle& app, const std::string& origin) = 0;
  // Any thread; errors ignored.
  virtual void show_main_window(fw::AppHandle& app) = 0;
  // UI thread, on the main window's close request.
  virtual void capture_main_placement(fw::AppHandle& app, fw::Window& window) = 0;
  // UI thread. An error is written to stderr and the program runs without a tray.
  virtual base::Result<void> build_tray(fw::AppHandle& app) = 0;
  virtual void return_main_to(fw::AppHandle& app, std::string_view path) = 0;
  // Any thread; returns at once. The window's values are gathered off the
  // UI thread (the token store blocks) and the window is built on it; a
  // request while one is opening is dropped, and a window that exists is
  // brought forward instead. Errors are ignored, as every caller would.
  virtual void open_settings_window(fw::AppHandle& app) = 0;
  // Any thread. At most one card: when it exists this succeeds and does
  // nothing. An error building the window is returned.
  virtual base::Result<void> open_update_window(fw::AppHandle& app, const std::string& version) = 0;
  virtual void close_update_window(fw::AppHandle& app) = 0;
  // Any thread, also under the bridge's own locks: posts one task that
  // rebuilds the tray menu from the state of that moment and returns at
  // once. Nothing happens without a tray.
  virtual void refresh_tray_menu(fw::AppHandle& app) = 0;
  virtual void open_sign_in_callback(fw::AppHandle& app, const std::string& link) = 0;
};

}  // namespace orlix::app
