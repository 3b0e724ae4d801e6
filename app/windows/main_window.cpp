/*
 * Builds the main window and handles its menu, full-screen key and placement. The window starts on
 * the local blank page with the saved placement, gets its icon and user agent marker, and is then
 * sent to the workspace. Menu and F11 meet in toggle_full_screen, which stores the windowed
 * placement before entering full screen. Placement travels through the Shell state's settings,
 * written by store_window_placement and read back at the next build.
 */
#include "app/windows/main_window.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "app/shell/shell_state.hpp"
#include "app/windows/full_screen_key.hpp"
#include "app/windows/local_page_base.hpp"
#include "app/windows/main_placement.hpp"
#include "app/windows/navigation_guard.hpp"
#include "core/navigation/user_agent_marker.hpp"
#include "core/url/url.hpp"

namespace orlix::app {
namespace {

// The text is printed with an explicit length because a string_view need not end in a null
// character. A null stream turns the output off.
void write_line(std::FILE* out, std::string_view what, const base::Error& error) {
  if (out == nullptr) return;
  std::fprintf(out, "%.*s%s\n", static_cast<int>(what.size()), what.data(), error.message.c_str());
  std::fflush(out);
}

// Window callbacks live as long as the window, which the application owns:
// a strong handle in them would keep the application alive through its own
// windows, so they hold a weak one.
using WeakApp = std::weak_ptr<fw::AppCore>;

// No value means that the window opens with its default size and no position of its own; that
// covers a missing Shell state as well as a missing record.
std::optional<shell::WindowPlacement> saved_placement(const fw::AppHandle& app) {
  auto shell = app.try_state<Shell>();
  if (!shell) return std::nullopt;
  // A poisoned settings lock reads as no snapshot, and so as no placement.
  auto settings = shell->settings().snapshot();
  if (!settings) return std::nullopt;
  return settings->window;
}

// The path is appended to the origin as it is, so it has to bring its own leading slash. Without a
// Shell state, a main window or a parsable address nothing happens, and the caller is not told.
void navigate_main_to(const fw::AppHandle& app, std::string_view path) {
  auto shell = app.try_state<Shell>();
  auto window = app.get_window(kMainWindowLabel);
  if (!shell || !window) return;
  auto target = url::Url::parse(shell->origin() + std::string(path));
  if (target) (void)window->navigate(target->href());
}

}  // namespace

// The full-screen item starts unticked, which matches a new window; from then on
// toggle_full_screen keeps the tick in step.
fw::Menu main_menu() {
  using fw::MenuItem;
  return fw::Menu{.items = {
                      MenuItem::submenu(std::string(kDesktopMenu),
                                        {MenuItem::item(std::string(kLocalWorksheetsItem),
                                                        std::string(kLocalWorksheetsLabel)),
                                         MenuItem::item(std::string(kSettingsItem), std::string(kSettingsLabel)),
                                         MenuItem::item(std::string(kConnectionDetailsItem),
                                                        std::string(kConnectionDetailsLabel))}),
                      MenuItem::submenu(std::string(kViewMenu),
                                        {MenuItem::check(std::string(kFullScreenItem),
                                                         std::string(kFullScreenLabel), false)}),
                  }};
}

base::Result<void> build_main_window(fw::AppHandle& app, const std::string& origin,
                                     const MainWindowOptions& options) {
  const WeakApp weak = app.core();
  // Opens on the blank local page and not on the workspace, because the address of that page is
  // what learn_local_page_base needs.
  fw::WindowOptions window_options{
      .label = std::string(kMainWindowLabel),
      .url = std::string(fw::kDefaultLocalPageBase) + std::string(kBlankPageName),
      .title = std::string(kMainTitle),
      .inner_size = fw::LogicalSize{kMainWidth, kMainHeight},
      .min_inner_size = fw::LogicalSize{kMainMinWidth, kMainMinHeight},
      .menu = main_menu(),
  };
  // Differs from the next callback just in the starter it passes on, which lets the guard tell the
  // page's navigations from the shell's own. Once the application is gone, both answer false.
  window_options.on_navigation = [weak, origin](std::string_view address) {
    auto core = weak.lock();
    return core && guard_navigation(fw::AppHandle(core), address, origin, navigation::NavigationStarter::page);
  };
  // The shell's own loads: the blank page, the wait page, the menu's pages.
  window_options.on_app_navigation = [weak, origin](std::string_view address) {
    auto core = weak.lock();
    return core && guard_navigation(fw::AppHandle(core), address, origin, navigation::NavigationStarter::shell);
  };
  window_options.on_new_window = [weak, origin](std::string_view address) {
    if (auto core = weak.lock()) guard_new_window(fw::AppHandle(core), address, origin);
    return true;  // dealt with: never a second look as a navigation
  };
  // The framework hands keys to the window before the page sees them, so
  // F11 is part of the window from the start instead of a later hook.
  window_options.on_key = [weak](fw::Window&, const fw::KeyEvent& event) {
    auto core = weak.lock();
    return core && on_accelerator_key(fw::AppHandle(core), event);
  };
  // The options are copied into the callback: the parameter is a reference and may be gone long
  // before the menu is used.
  window_options.on_menu = [weak, options](fw::Window&, std::string_view item_id) {
    if (auto core = weak.lock()) on_main_menu(fw::AppHandle(core), item_id, options);
  };

  // Read once and used twice: position and size go into the options before the window exists, the
  // maximized flag is applied to the finished window.
  const std::optional<shell::WindowPlacement> placement = saved_placement(app);
  if (placement) {
    window_options.position =
        fw::LogicalPosition{static_cast<double>(placement->x), static_cast<double>(placement->y)};
    window_options.inner_size =
        fw::LogicalSize{static_cast<double>(placement->width), static_cast<double>(placement->height)};
  }

  ORLIX_TRY(std::shared_ptr<fw::Window> window, app.create_window(std::move(window_options)));

  // A missing icon or marker costs a diagnostic line and no more; the build goes on.
  if (auto icon = set_taskbar_icon(app, *window); !icon)
    write_line(options.diagnostics, kIconNotInstalled, icon.error());
  // Has to run before the navigation at the end, while the window's address is still the blank
  // page. Later the address would not end in the page name, and no base would be learned.
  learn_local_page_base(*window);
  // Set before the workspace is loaded, so that its first request already carries the marker.
  if (auto marker = apply_user_agent_marker(app, *window); !marker)
    write_line(options.diagnostics, kMarkerNotApplied, marker.error());
  if (placement && placement->maximized) (void)window->maximize();

  // The outcome of this navigation is the outcome of the build; if it fails, the window has been
  // created all the same.
  return window->navigate(origin + std::string(kWorkspaceAddressPath));
}

void show_main_window(const fw::AppHandle& app) {
  // The window is looked up on the UI thread when the task runs, not when it is requested, so one
  // closed in the meantime is simply skipped.
  show_unless_quitting(app, [](const fw::AppHandle& on_ui) {
    auto window = on_ui.get_window(kMainWindowLabel);
    if (!window) return;
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
  });
}

// If the current state cannot be read, nothing is switched, since the direction would be a guess.
void toggle_full_screen(const fw::AppHandle& app, fw::Window& window) {
  auto full = window.is_fullscreen();
  if (!full) return;
  const bool entering = !*full;
  // Saved before the switch, so desktop.json keeps the windowed placement.
  if (entering) capture_main_placement(app, window);
  // The tick follows the switch that succeeded; after a failed one it still shows the true state.
  if (window.set_fullscreen(entering)) (void)window.set_menu_item_checked(kFullScreenItem, entering);
}

void capture_main_placement(const fw::AppHandle& app, fw::Window& window) {
  // In full screen the measurements would be those of the screen, so the stored windowed placement
  // is left as it is. When the state cannot be read, the window counts as not full screen and is
  // measured.
  if (auto full = window.is_fullscreen(); full && *full) return;
  auto position = window.outer_position();
  auto size = window.inner_size();
  auto scale = window.scale_factor();
  // All three are needed for the conversion. If one is missing the old record stays whole, whereas
  // an unknown maximized state below just counts as false.
  if (!position || !size || !scale) return;
  const bool maximized = window.is_maximized().value_or(false);
  store_window_placement(app, placement_from_physical(*position, *size, *scale, maximized));
}

// Replaces the window part of the settings and leaves the rest. It is best effort: a missing state
// or a failed update is dropped silently.
void store_window_placement(const fw::AppHandle& app, const shell::WindowPlacement& placement) {
  auto shell = app.try_state<Shell>();
  if (!shell) return;
  (void)shell->settings().update([&](shell::DesktopSettings& settings) { settings.window = placement; });
}

base::Result<void> set_taskbar_icon(const fw::AppHandle& app, fw::Window& window) {
  std::optional<fw::Image> icon = app.default_window_icon();
  if (!icon) return base::fail("the program has no icon");
  return window.set_icon(*icon);
}

base::Result<void> apply_user_agent_marker(const fw::AppHandle& app, fw::Window& window) {
  ORLIX_TRY(std::string current, window.user_agent());
  const std::string marked = navigation::user_agent_with_marker(current, app.config().version);
  // With the marker already in place there is nothing to set, so calling this again is harmless.
  if (marked == current) return {};
  return window.set_user_agent(marked);
}

void learn_local_page_base(const fw::Window& window) {
  // An address that is not the blank page gives no base, and a base learned earlier is kept, so a
  // repeated call changes nothing.
  if (auto base = local_page_base_of(window.url())) remember_local_page_base(std::move(*base));
}

// An id that matches none of the items is ignored.
void on_main_menu(const fw::AppHandle& app, std::string_view item_id, const MainWindowOptions& options) {
  if (item_id == kLocalWorksheetsItem) {
    navigate_main_to(app, "/");
  } else if (item_id == kSettingsItem) {
    navigate_main_to(app, kWebSettingsPath);
  } else if (item_id == kConnectionDetailsItem) {
    // Calling an empty std::function would throw, so the handler is checked first. It takes a
    // modifiable handle, hence the local copy.
    if (options.open_settings_window) {
      fw::AppHandle handle = app;
      options.open_settings_window(handle);
    }
  } else if (item_id == kFullScreenItem) {
    if (auto window = app.get_window(kMainWindowLabel)) toggle_full_screen(app, *window);
  }
}

// True keeps the key from the page. With F11 held down, the first press posts one switch and the
// repeats return true without posting another.
bool on_accelerator_key(const fw::AppHandle& app, const fw::KeyEvent& event) {
  switch (f11_action(event)) {
    case KeyAction::pass:
      return false;
    case KeyAction::swallow:
      return true;
    case KeyAction::toggle:
      break;
  }
  // Switched after the key callback returns, not inside it.
  const WeakApp weak = app.core();
  (void)app.run_on_ui([weak] {
    // The task may run after the application or the window has gone, so both are looked up again
    // here instead of being captured.
    auto core = weak.lock();
    if (!core) return;
    fw::AppHandle handle(core);
    if (auto window = handle.get_window(kMainWindowLabel)) toggle_full_screen(handle, *window);
  });
  // The key counts as handled even if the task could not be posted.
  return true;
}

}  // namespace orlix::app
