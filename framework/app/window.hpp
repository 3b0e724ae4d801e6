#pragma once
// A window with its one web view, as the program sees it. The handle is
// shared and may be used from any thread: each operation runs on the UI thread
// (inline when already there, otherwise posted and awaited). The current
// address is mirrored under a lock on every committed navigation, so pool
// threads read it without touching the web view.
//
// close() asks: the window-event hook sees "close requested" and may prevent
// it. destroy() does not ask. After either, operations fail with
// kWindowClosed.
//
// Usage:
//   auto w = app.get_window("main");
//   if (w && w->url().starts_with(origin)) ...;       // mirrored, any thread
//   ORLIX_TRY_VOID(w->set_fullscreen(true));
//   ORLIX_TRY(auto size, w->inner_size());            // physical pixels
//
// Errors: a sentence from the backend, kWindowClosed or kUiLoopGone.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "framework/app/ui_thread.hpp"
#include "framework/backend/backend.hpp"

namespace orlix::fw {

inline constexpr std::string_view kWindowClosed = "The window is closed.";

class AppCore;
class WindowSinkImpl;

class Window : public std::enable_shared_from_this<Window> {
 public:
  Window(std::string label, std::string webview_label, std::shared_ptr<Backend> backend,
         std::weak_ptr<AppCore> app);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  const std::string& webview_label() const { return webview_label_; }
  std::string url() const;  // mirrored; any thread
  bool is_closed() const { return closed_.load(); }

  // Goes through the navigation policy; a refused navigation is not an error.
  Result<void> navigate(std::string_view url);
  Result<void> show();
  Result<void> hide();
  Result<void> set_focus();
  Result<void> close();
  Result<void> destroy();

  Result<void> set_fullscreen(bool on);
  Result<bool> is_fullscreen() const;
  Result<void> maximize();
  Result<void> unmaximize();
  Result<bool> is_maximized() const;
  Result<void> minimize();
  Result<void> unminimize();
  Result<bool> is_minimized() const;
  Result<bool> is_visible() const;
  Result<bool> is_focused() const;

  Result<PhysicalPosition> outer_position() const;
  Result<PhysicalPosition> inner_position() const;
  Result<PhysicalSize> outer_size() const;
  Result<PhysicalSize> inner_size() const;
  Result<double> scale_factor() const;
  // Logical values are converted with the window's scale factor at the time.
  Result<void> set_position(Position position);
  Result<void> set_size(Size inner_size);
  Result<void> set_min_size(std::optional<Size> inner_size);

  Result<void> set_title(std::string_view title);
  Result<std::string> title() const;
  Result<void> set_resizable(bool on);
  Result<bool> is_resizable() const;
  Result<bool> is_decorated() const;
  Result<void> set_always_on_top(bool on);
  Result<bool> is_always_on_top() const;
  Result<Theme> theme() const;
  // The monitor holding the window's top-left corner (or nearest to it).
  Result<std::optional<Monitor>> current_monitor() const;
  Result<void> set_icon(const Image& icon);
  Result<void> set_menu(std::optional<Menu> menu);
  Result<void> set_menu_item_checked(std::string_view id, bool checked);
  Result<void> set_menu_item_enabled(std::string_view id, bool enabled);
  Result<std::string> user_agent() const;
  Result<void> set_user_agent(std::string_view user_agent);
  // See NativeWindow::evaluate_script and print. UI thread or any: run on
  // the UI thread.
  Result<void> evaluate_script(std::string_view script, NativeWindow::ScriptDone done);
  Result<void> print();

  // Emits to this window's label.
  Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload);

  // Runs `fn` on the UI thread with the backend's window, for backend-specific
  // work (the GTK backend's callers downcast). Fails once closed.
  Result<void> with_native(std::move_only_function<void(NativeWindow&)> fn);

 private:
  friend class AppCore;
  friend class WindowSinkImpl;

  template <class F>
  auto on_native(F&& fn) const -> decltype(fn(std::declval<NativeWindow&>()));

  const std::string label_;
  const std::string webview_label_;
  std::shared_ptr<Backend> backend_;
  std::weak_ptr<AppCore> app_;

  mutable std::mutex url_mutex_;
  std::string url_;
  std::atomic<bool> closed_{false};

  // UI thread only.
  std::unique_ptr<WindowSink> sink_;
  std::unique_ptr<NativeWindow> native_;
  std::function<bool(std::string_view)> on_navigation_;
  std::function<bool(std::string_view)> on_app_navigation_;
  std::function<bool(std::string_view)> on_new_window_;
  std::function<bool(Window&, const KeyEvent&)> on_key_;
  std::function<void(Window&, std::string_view)> on_menu_;
  std::function<void(Window&, std::string_view)> on_load_finished_;
};

}  // namespace orlix::fw
