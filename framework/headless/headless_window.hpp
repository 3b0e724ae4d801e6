#pragma once
// A headless window with its one web view: a HeadlessWindowRecord that the
// framework changes through NativeWindow and the driver plays user and page
// actions on. Internal to the headless backend and its driver.
//
// UI thread only.

#include <string>
#include <string_view>

#include "framework/headless/headless_backend.hpp"

namespace orlix::fw {

class HeadlessWindow final : public NativeWindow {
 public:
  HeadlessWindow(HeadlessBackend& backend, WindowSink& sink, HeadlessWindowRecord record);
  ~HeadlessWindow() override;

  Result<void> navigate(std::string_view url) override;
  std::string url() const override { return record_.url; }
  Result<void> set_visible(bool visible) override;
  Result<bool> is_visible() const override { return record_.visible; }
  Result<void> set_focus() override;
  Result<bool> is_focused() const override { return record_.focused; }
  Result<void> set_fullscreen(bool on) override;
  Result<bool> is_fullscreen() const override { return record_.fullscreen; }
  Result<void> set_maximized(bool on) override;
  Result<bool> is_maximized() const override { return record_.maximized; }
  Result<void> set_minimized(bool on) override;
  Result<bool> is_minimized() const override { return record_.minimized; }
  Result<PhysicalPosition> outer_position() const override { return record_.outer_position; }
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override { return record_.inner_size; }
  Result<void> set_position(PhysicalPosition position) override;
  Result<void> set_inner_size(PhysicalSize size) override;
  Result<void> set_min_inner_size(std::optional<PhysicalSize> size) override;
  Result<double> scale_factor() const override { return record_.scale_factor; }
  Result<void> set_title(std::string_view title) override;
  Result<std::string> title() const override { return record_.title; }
  Result<void> set_resizable(bool on) override;
  Result<void> set_always_on_top(bool on) override;
  Result<bool> is_resizable() const override { return record_.resizable; }
  Result<bool> is_decorated() const override { return record_.decorations; }
  Result<bool> is_always_on_top() const override { return record_.always_on_top; }
  Result<Theme> theme() const override { return Theme::light; }
  Result<void> set_icon(const Image& icon) override;
  Result<void> set_menu(std::optional<Menu> menu) override;
  Result<void> set_menu_item_checked(std::string_view id, bool checked) override;
  Result<void> set_menu_item_enabled(std::string_view id, bool enabled) override;
  Result<std::string> user_agent() const override { return record_.user_agent; }
  Result<void> set_user_agent(std::string_view user_agent) override;
  void deliver_event(const PageEvent& event) override;
  Result<void> evaluate_script(std::string_view script, ScriptDone done) override;
  Result<void> print() override;

  // Driver side: user and page actions.
  const HeadlessWindowRecord& record() const { return record_; }
  WindowSink& sink() { return sink_; }
  void set_focused_flag(bool focused);
  // Activates a menu item as a click would: a check item flips first.
  Result<void> click_menu(std::string_view id);
  void press_key(const KeyEvent& event);
  // The page navigates by itself (a link, a script), through the page's hook.
  Result<void> page_navigate(std::string_view url);
  // The page asks for a new window; none opens.
  void request_new_window(std::string_view url);
  void set_scale_factor(double scale) { record_.scale_factor = scale; }

 private:
  Result<MenuItem*> menu_item(std::string_view id);
  enum class Starter { app, page };
  Result<void> go(std::string_view url, Starter starter);

  HeadlessBackend& backend_;
  WindowSink& sink_;
  HeadlessWindowRecord record_;
  // The windowed geometry to go back to after maximise.
  std::optional<std::pair<PhysicalPosition, PhysicalSize>> restore_;
};

class HeadlessTray final : public NativeTray {
 public:
  HeadlessTray(HeadlessBackend& backend, TraySink& sink, HeadlessTrayRecord record);
  ~HeadlessTray() override;

  Result<void> set_menu(std::optional<Menu> menu) override;
  Result<void> set_tooltip(std::string_view tooltip) override;
  Result<void> set_icon(const Image& icon) override;
  Result<void> set_visible(bool visible) override;

  const HeadlessTrayRecord& record() const { return record_; }
  TraySink& sink() { return sink_; }

 private:
  HeadlessBackend& backend_;
  TraySink& sink_;
  HeadlessTrayRecord record_;
};

}  // namespace orlix::fw
