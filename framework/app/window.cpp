/*
 * Turns calls on a shared window handle, from any thread, into work on the native window, which
 * only the UI thread touches. Most operations are a small lambda given to on_native(), which gets
 * to the UI thread, checks that the native window exists and hands back the backend's result.
 * Closing and destroying go on from there to the application core, while emitted events go to it
 * directly.
 */
#include "framework/app/window.hpp"

#include <utility>

#include "framework/app/app_core.hpp"

namespace orlix::fw {

// The core's map owns its windows, so the reference back is weak; a strong one would form a cycle.
// native_ starts null, and until it is set on_native() answers kWindowClosed.
Window::Window(std::string label, std::string webview_label, std::shared_ptr<Backend> backend,
               std::weak_ptr<AppCore> app)
    : label_(std::move(label)),
      webview_label_(std::move(webview_label)),
      backend_(std::move(backend)),
      app_(std::move(app)) {}

Window::~Window() = default;

std::string Window::url() const {
  std::lock_guard lock(url_mutex_);
  return url_;
}

// Off the UI thread the caller is blocked until the task has run or been dropped. That is why
// lambdas may capture arguments by reference, and why a caller must not hold a lock that work on
// the UI thread needs.
template <class F>
auto Window::on_native(F&& fn) const -> decltype(fn(std::declval<NativeWindow&>())) {
  using R = decltype(fn(std::declval<NativeWindow&>()));
  auto out = run_on_ui_and_wait(*backend_, [&]() -> R {
    // Checked inside the task, since native_ belongs to the UI thread and the window can close
    // while the task is queued.
    if (!native_) return base::fail(std::string(kWindowClosed));
    return fn(*native_);
  });
  // Two results are nested: the outer one fails when the loop ended before the task ran, the inner
  // one carries kWindowClosed or the backend's error.
  if (!out) return std::unexpected(out.error());
  return std::move(*out);
}

Result<void> Window::navigate(std::string_view url) {
  return on_native([&](NativeWindow& n) { return n.navigate(url); });
}
Result<void> Window::show() {
  return on_native([](NativeWindow& n) { return n.set_visible(true); });
}
Result<void> Window::hide() {
  return on_native([](NativeWindow& n) { return n.set_visible(false); });
}
Result<void> Window::set_focus() {
  return on_native([](NativeWindow& n) { return n.set_focus(); });
}

// Success means the request was made, not that the window closed. With the core already gone
// nothing is asked, and the call still succeeds.
Result<void> Window::close() {
  return on_native([this](NativeWindow&) -> Result<void> {
    if (auto app = app_.lock()) app->request_close(const_cast<Window&>(*this));
    return {};
  });
}

Result<void> Window::destroy() {
  return on_native([this](NativeWindow&) -> Result<void> {
    if (auto app = app_.lock()) app->destroy_window(const_cast<Window&>(*this));
    return {};
  });
}

Result<void> Window::set_fullscreen(bool on) {
  return on_native([on](NativeWindow& n) { return n.set_fullscreen(on); });
}
Result<bool> Window::is_fullscreen() const {
  return on_native([](NativeWindow& n) { return n.is_fullscreen(); });
}
Result<void> Window::maximize() {
  return on_native([](NativeWindow& n) { return n.set_maximized(true); });
}
Result<void> Window::unmaximize() {
  return on_native([](NativeWindow& n) { return n.set_maximized(false); });
}
Result<bool> Window::is_maximized() const {
  return on_native([](NativeWindow& n) { return n.is_maximized(); });
}
Result<void> Window::minimize() {
  return on_native([](NativeWindow& n) { return n.set_minimized(true); });
}
Result<void> Window::unminimize() {
  return on_native([](NativeWindow& n) { return n.set_minimized(false); });
}
Result<bool> Window::is_minimized() const {
  return on_native([](NativeWindow& n) { return n.is_minimized(); });
}
Result<bool> Window::is_visible() const {
  return on_native([](NativeWindow& n) { return n.is_visible(); });
}
Result<bool> Window::is_focused() const {
  return on_native([](NativeWindow& n) { return n.is_focused(); });
}
Result<PhysicalPosition> Window::outer_position() const {
  return on_native([](NativeWindow& n) { return n.outer_position(); });
}
Result<PhysicalPosition> Window::inner_position() const {
  return on_native([](NativeWindow& n) { return n.inner_position(); });
}
Result<PhysicalSize> Window::outer_size() const {
  return on_native([](NativeWindow& n) { return n.outer_size(); });
}
Result<PhysicalSize> Window::inner_size() const {
  return on_native([](NativeWindow& n) { return n.inner_size(); });
}
Result<double> Window::scale_factor() const {
  return on_native([](NativeWindow& n) { return n.scale_factor(); });
}

Result<void> Window::set_position(Position position) {
  return on_native([&](NativeWindow& n) -> Result<void> {
    // Read in the same task that applies the position, so no other UI task can come between the
    // two steps.
    ORLIX_TRY(double scale, n.scale_factor());
    return n.set_position(to_physical(position, scale));
  });
}

Result<void> Window::set_size(Size inner_size) {
  return on_native([&](NativeWindow& n) -> Result<void> {
    ORLIX_TRY(double scale, n.scale_factor());
    return n.set_inner_size(to_physical(inner_size, scale));
  });
}

Result<void> Window::set_min_size(std::optional<Size> inner_size) {
  return on_native([&](NativeWindow& n) -> Result<void> {
    if (!inner_size) return n.set_min_inner_size(std::nullopt);
    ORLIX_TRY(double scale, n.scale_factor());
    return n.set_min_inner_size(to_physical(*inner_size, scale));
  });
}

// done is handed over only once the native window is found; if the window is closed or the loop is
// gone, it is dropped uncalled and the returned error is the only sign.
Result<void> Window::evaluate_script(std::string_view script, NativeWindow::ScriptDone done) {
  return on_native([&](NativeWindow& n) { return n.evaluate_script(script, std::move(done)); });
}

Result<void> Window::print() {
  return on_native([](NativeWindow& n) { return n.print(); });
}

Result<void> Window::set_title(std::string_view title) {
  return on_native([&](NativeWindow& n) { return n.set_title(title); });
}
Result<std::string> Window::title() const {
  return on_native([](NativeWindow& n) { return n.title(); });
}
Result<void> Window::set_resizable(bool on) {
  return on_native([on](NativeWindow& n) { return n.set_resizable(on); });
}
Result<bool> Window::is_resizable() const {
  return on_native([](NativeWindow& n) { return n.is_resizable(); });
}
Result<bool> Window::is_decorated() const {
  return on_native([](NativeWindow& n) { return n.is_decorated(); });
}
Result<bool> Window::is_always_on_top() const {
  return on_native([](NativeWindow& n) { return n.is_always_on_top(); });
}
Result<Theme> Window::theme() const {
  return on_native([](NativeWindow& n) { return n.theme(); });
}

namespace {
// Squared distance from p to the closest point of the monitor's rectangle, 0 inside it. For a
// monitor at (1920, 0) sized 1920x1080 and p = (1900, 100), clamping gives (1920, 100), so the
// result is 20 * 20 = 400.
std::int64_t distance_to(const Monitor& m, PhysicalPosition p) {
  auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t hi) { return v < lo ? lo : v > hi ? hi : v; };
  std::int64_t cx = clamp(p.x, m.position.x, std::int64_t{m.position.x} + m.size.width);
  std::int64_t cy = clamp(p.y, m.position.y, std::int64_t{m.position.y} + m.size.height);
  return (cx - p.x) * (cx - p.x) + (cy - p.y) * (cy - p.y);
}
}  // namespace

Result<std::optional<Monitor>> Window::current_monitor() const {
  ORLIX_TRY(auto at, outer_position());
  auto monitors = run_on_ui_and_wait(*backend_, [&] { return backend_->monitors(); });
  if (!monitors) return std::unexpected(monitors.error());
  if (!*monitors) return std::unexpected(monitors->error());
  std::optional<Monitor> best;
  // Only a strictly smaller distance replaces best, so on a tie the monitor listed first stays. An
  // empty list leaves best empty, which is a success without a monitor.
  for (const auto& m : **monitors)
    if (!best || distance_to(m, at) < distance_to(*best, at)) best = m;
  return best;
}

Result<void> Window::set_always_on_top(bool on) {
  return on_native([on](NativeWindow& n) { return n.set_always_on_top(on); });
}
Result<void> Window::set_icon(const Image& icon) {
  return on_native([&](NativeWindow& n) { return n.set_icon(icon); });
}
Result<void> Window::set_menu(std::optional<Menu> menu) {
  return on_native([&](NativeWindow& n) { return n.set_menu(std::move(menu)); });
}
Result<void> Window::set_menu_item_checked(std::string_view id, bool checked) {
  return on_native([&](NativeWindow& n) { return n.set_menu_item_checked(id, checked); });
}
Result<void> Window::set_menu_item_enabled(std::string_view id, bool enabled) {
  return on_native([&](NativeWindow& n) { return n.set_menu_item_enabled(id, enabled); });
}
Result<std::string> Window::user_agent() const {
  return on_native([](NativeWindow& n) { return n.user_agent(); });
}
Result<void> Window::set_user_agent(std::string_view user_agent) {
  return on_native([&](NativeWindow& n) { return n.set_user_agent(user_agent); });
}

// The event is addressed by label and needs no native window here, so on_native() is not used;
// lock() keeps the core alive for the call.
Result<void> Window::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  auto app = app_.lock();
  if (!app) return base::fail(std::string(kWindowClosed));
  return AppHandle(app).emit_to(label_, event, payload);
}

// fn is not called when the window is closed. It must not keep the reference, because the window
// owns the native object and may drop it later.
Result<void> Window::with_native(std::move_only_function<void(NativeWindow&)> fn) {
  return on_native([&](NativeWindow& n) -> Result<void> {
    fn(n);
    return {};
  });
}

}  // namespace orlix::fw
