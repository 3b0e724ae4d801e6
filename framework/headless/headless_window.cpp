/*
 * Keeps a window and a tray icon as plain records: framework calls change the fields, and calls to
 * the sink report what a real window would. Window and tray enter themselves in the backend's
 * lists when built and leave when destroyed, and a posted page load looks in the window list to
 * learn whether its window still exists. Navigation by the application and by the page shares one
 * path and differs in the sink hook that is asked for permission. Finished loads and script
 * answers are posted to the backend, so they arrive after the call that caused them.
 */
#include "framework/headless/headless_window.hpp"

#include <algorithm>

namespace orlix::fw {

HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, WindowSink& sink,
                               HeadlessWindowRecord record)
    : backend_(backend), sink_(sink), record_(std::move(record)) {
  backend_.windows_.push_back(this);
}

HeadlessWindow::~HeadlessWindow() { std::erase(backend_.windows_, this); }

Result<void> HeadlessWindow::navigate(std::string_view url) { return go(url, Starter::app); }

Result<void> HeadlessWindow::page_navigate(std::string_view url) { return go(url, Starter::page); }

Result<void> HeadlessWindow::go(std::string_view url, Starter starter) {
  if (url.empty()) return base::fail("An empty address cannot be opened.");
  std::string target(url);
  // Tested before the sink is asked: a download needs no permission, leaves the current address
  // alone and counts as success.
  if (!record_.download_prefix.empty() && target.starts_with(record_.download_prefix)) {
    record_.downloads.push_back(std::move(target));
    return {};
  }
  const bool allowed = starter == Starter::app ? sink_.on_app_navigation(target) : sink_.on_navigation(target);
  // A refusal is not an error for the caller. It shows in refused_navigations, while url and
  // navigations stay as they were.
  if (!allowed) {
    record_.refused_navigations.push_back(std::move(target));
    return {};
  }
  record_.url = target;
  record_.navigations.push_back(target);
  sink_.on_url_changed(target);
  // A page finishes loading later, never inside the call; a window closed
  // by then hears nothing.
  HeadlessBackend& backend = backend_;
  (void)backend_.post([&backend, self = this, target = std::move(target)] {
    // The pointer is compared, not followed, until the list shows that the window is still there.
    if (std::find(backend.windows_.begin(), backend.windows_.end(), self) == backend.windows_.end()) return;
    // Going to A and then to B before this runs reports a finished load for B alone, since url no
    // longer equals A.
    if (self->record_.url == target) self->sink_.on_load_finished(target);
  });
  return {};
}

void HeadlessWindow::request_new_window(std::string_view url) {
  std::string target(url);
  record_.new_window_requests.push_back(target);
  // When on_new_window returns false the address goes to the navigation hook, whose answer is
  // dropped: the window stays on its current page either way.
  if (!sink_.on_new_window(target)) (void)sink_.on_navigation(target);
}

Result<void> HeadlessWindow::set_visible(bool visible) {
  record_.visible = visible;
  // A hidden window cannot keep the focus. Showing it again does not give the focus back.
  if (!visible && record_.focused) set_focused_flag(false);
  return {};
}

Result<void> HeadlessWindow::set_focus() {
  if (!record_.visible || record_.minimized) return {};  // as a window manager would
  backend_.focus_only(this);
  return {};
}

void HeadlessWindow::set_focused_flag(bool focused) {
  // The sink hears of real changes only, so callers may set the flag without looking at it first.
  if (record_.focused == focused) return;
  record_.focused = focused;
  sink_.on_focus_changed(focused);
}

Result<void> HeadlessWindow::set_fullscreen(bool on) {
  record_.fullscreen = on;
  return {};
}

Result<void> HeadlessWindow::set_maximized(bool on) {
  // Maximising twice must stop here, or the second call would save the maximised geometry over the
  // one to go back to.
  if (on == record_.maximized) return {};
  if (on) {
    restore_ = std::make_pair(record_.outer_position, record_.inner_size);
    record_.outer_position = {0, 0};
    std::uint32_t frame = record_.decorations ? kTitleBarHeight : 0;
    auto screen = backend_.options().screen;
    // The title bar comes out of the height, so outer_size() equals the screen: 800 high with a 30
    // high bar would leave 770 inside. The sizes are unsigned, so a screen lower than the bar
    // gives 0 instead of wrapping round.
    record_.inner_size = {screen.width, screen.height > frame ? screen.height - frame : 0};
  } else if (restore_) {
    // A window whose record began maximised has nothing saved. It skips this branch, keeps its
    // size and just loses the flag.
    record_.outer_position = restore_->first;
    record_.inner_size = restore_->second;
    restore_.reset();
  }
  record_.maximized = on;
  sink_.on_resized(record_.inner_size);
  return {};
}

Result<void> HeadlessWindow::set_minimized(bool on) {
  record_.minimized = on;
  if (on && record_.focused) set_focused_flag(false);
  return {};
}

Result<PhysicalPosition> HeadlessWindow::inner_position() const {
  // The frame is a title bar on top with no side borders, so y shifts and x does not.
  std::int32_t frame = record_.decorations ? static_cast<std::int32_t>(kTitleBarHeight) : 0;
  return PhysicalPosition{record_.outer_position.x, record_.outer_position.y + frame};
}

Result<PhysicalSize> HeadlessWindow::outer_size() const {
  std::uint32_t frame = record_.decorations ? kTitleBarHeight : 0;
  return PhysicalSize{record_.inner_size.width, record_.inner_size.height + frame};
}

Result<void> HeadlessWindow::set_position(PhysicalPosition position) {
  record_.outer_position = position;
  sink_.on_moved(position);
  return {};
}

Result<void> HeadlessWindow::set_inner_size(PhysicalSize size) {
  if (record_.min_inner_size) {
    // Width and height are raised separately: with a minimum of 400 by 300, a request for 200 by
    // 500 becomes 400 by 500.
    size.width = std::max(size.width, record_.min_inner_size->width);
    size.height = std::max(size.height, record_.min_inner_size->height);
  }
  record_.inner_size = size;
  sink_.on_resized(size);
  return {};
}

Result<void> HeadlessWindow::set_min_inner_size(std::optional<PhysicalSize> size) {
  record_.min_inner_size = size;
  // Sending the current size through set_inner_size grows a window that is now too small. The sink
  // gets on_resized even if the size already fits; clearing the minimum changes no size.
  if (size) return set_inner_size(record_.inner_size);
  return {};
}

Result<void> HeadlessWindow::set_title(std::string_view title) {
  record_.title = title;
  return {};
}
Result<void> HeadlessWindow::set_resizable(bool on) {
  record_.resizable = on;
  return {};
}
Result<void> HeadlessWindow::set_always_on_top(bool on) {
  record_.always_on_top = on;
  return {};
}
Result<void> HeadlessWindow::set_icon(const Image& icon) {
  record_.icon = icon;
  return {};
}
Result<void> HeadlessWindow::set_menu(std::optional<Menu> menu) {
  record_.menu = std::move(menu);
  return {};
}

Result<MenuItem*> HeadlessWindow::menu_item(std::string_view id) {
  // Callers change the item in place through this pointer, so it must not be kept across set_menu.
  MenuItem* item = record_.menu ? record_.menu->find(id) : nullptr;
  if (item == nullptr) return base::fail("The menu has no item \"" + std::string(id) + "\".");
  return item;
}

Result<void> HeadlessWindow::set_menu_item_checked(std::string_view id, bool checked) {
  ORLIX_TRY(MenuItem * item, menu_item(id));
  if (item->kind != MenuItemKind::check)
    return base::fail("The menu item \"" + std::string(id) + "\" is not a check item.");
  item->checked = checked;
  return {};
}

Result<void> HeadlessWindow::set_menu_item_enabled(std::string_view id, bool enabled) {
  ORLIX_TRY(MenuItem * item, menu_item(id));
  item->enabled = enabled;
  return {};
}

Result<void> HeadlessWindow::set_user_agent(std::string_view user_agent) {
  record_.user_agent = user_agent;
  return {};
}

void HeadlessWindow::deliver_event(const PageEvent& event) {
  backend_.record_delivery(record_.webview_label, event);
}

Result<void> HeadlessWindow::evaluate_script(std::string_view script, ScriptDone done) {
  record_.scripts.emplace_back(script);
  const auto& page_script = backend_.options().page_script;
  // The script runs now and its outcome is kept for later. A missing runner is reported through
  // done too, not by this call's result.
  Result<std::string> outcome =
      page_script ? page_script(record_.webview_label, script) : base::fail("The page has no script runner.");
  // A page answers later, never inside the call.
  if (!backend_.post([done = std::move(done), outcome = std::move(outcome)]() mutable {
        done(std::move(outcome));
      }))
    return base::fail("The UI loop has ended.");
  return {};
}

Result<void> HeadlessWindow::print() {
  ++record_.prints;
  return {};
}

Result<void> HeadlessWindow::click_menu(std::string_view id) {
  ORLIX_TRY(MenuItem * item, menu_item(id));
  if (!item->enabled) return base::fail("The menu item \"" + std::string(id) + "\" is disabled.");
  // The flip comes before on_menu, so the record already holds the new state when the sink is
  // told. A disabled item has returned by now, neither flipped nor reported.
  if (item->kind == MenuItemKind::check) item->checked = !item->checked;
  sink_.on_menu(id);
  return {};
}

void HeadlessWindow::press_key(const KeyEvent& event) {
  // A key that the sink takes is kept from the page.
  if (!sink_.on_key(event)) record_.keys_seen_by_page.push_back(event);
}

HeadlessTray::HeadlessTray(HeadlessBackend& backend, TraySink& sink, HeadlessTrayRecord record)
    : backend_(backend), sink_(sink), record_(std::move(record)) {
  backend_.trays_.push_back(this);
}

HeadlessTray::~HeadlessTray() { std::erase(backend_.trays_, this); }

Result<void> HeadlessTray::set_menu(std::optional<Menu> menu) {
  record_.menu = std::move(menu);
  return {};
}
Result<void> HeadlessTray::set_tooltip(std::string_view tooltip) {
  record_.tooltip = tooltip;
  return {};
}
Result<void> HeadlessTray::set_icon(const Image& icon) {
  record_.icon = icon;
  return {};
}
Result<void> HeadlessTray::set_visible(bool visible) {
  record_.visible = visible;
  return {};
}

}  // namespace orlix::fw
