#include "app/windows/main_shell_windows.hpp"

#include <utility>

#include "app/windows/navigation_guard.hpp"
#include "app/windows/sign_in_wait.hpp"

namespace orlix::app {
namespace {

class MainShellWindows final : public ShellWindows {
 public:
  explicit MainShellWindows(MainShellWindowsOptions options) : options_(std::move(options)) {}

  base::Result<void> build_main_window(fw::AppHandle& app, const std::string& origin) override {
    return app::build_main_window(app, origin, options_.main);
  }
  void show_main_window(fw::AppHandle& app) override { app::show_main_window(app); }
  void capture_main_placement(fw::AppHandle& app, fw::Window& window) override {
    app::capture_main_placement(app, window);
  }
  // No tray in this build yet: nothing to build, and nothing failed.
  base::Result<void> build_tray(fw::AppHandle&) override { return {}; }
  void return_main_to(fw::AppHandle& app, std::string_view path) override { app::return_main_to(app, path); }
  // The card's page is not in this build yet: an available update shows
  // only as the Settings line, and quitting still installs it.
  base::Result<void> open_update_window(fw::AppHandle&, const std::string&) override { return {}; }
  void close_update_window(fw::AppHandle& app) override {
    if (auto window = app.get_window(kUpdateWindowLabel)) (void)window->close();
  }
  void open_sign_in_callback(fw::AppHandle& app, const std::string& link) override {
    app::open_sign_in_callback(app, link);
  }

 private:
  const MainShellWindowsOptions options_;
};

}  // namespace

std::shared_ptr<ShellWindows> main_shell_windows(MainShellWindowsOptions options) {
  return std::make_shared<MainShellWindows>(std::move(options));
}

}  // namespace orlix::app
