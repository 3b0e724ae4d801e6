#pragma once
// The headless backend: windows, web views and tray icons as plain records,
// driven by a real UI task loop on a thread of its own, so everything the
// framework marshals across threads is marshalled for real. Deterministic:
// no display, no browser; pages are played by HeadlessDriver.
//
// Geometry: a decorated window's outer frame adds kTitleBarHeight physical
// pixels above the inner area; maximising fills the screen and restores on
// unmaximise. Navigations pass the window's policy; a refused one changes
// nothing and is logged. An address under the window's download prefix is
// logged as a download, unasked and unshown; a page's request for a new
// window goes to the new-window hook, then (unhandled) to the policy, and
// opens nothing. A headless page has no frames and no load failures, so
// the every-frame hook and the error-page switch have nothing to change.
//
// Usage:
//   auto backend = std::make_shared<HeadlessBackend>(HeadlessOptions{.scale_factor = 1.5});
//   auto app = AppBuilder().setup(...).build(std::move(context), backend);
//   HeadlessDriver page(backend);          // see headless_driver.hpp
//
// Thread: as Backend says; the snapshot readers may be called from any thread.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/backend/backend.hpp"
#include "framework/backend/ui_task_queue.hpp"

namespace orlix::fw {

struct HeadlessOptions {
  double scale_factor = 1.0;
  PhysicalSize screen{1920, 1080};
  PhysicalSize default_inner_size{800, 600};  // logical, scaled at creation
  std::string user_agent = "Mozilla/5.0 (X11; Linux x86_64) HeadlessWebView/1.0";
  // Plays the page's part in evaluate_script: the completion value as JSON
  // text, or the script's error. Absent: every script fails.
  std::function<Result<std::string>(std::string_view webview_label, std::string_view script)> page_script{};
};

inline constexpr std::uint32_t kTitleBarHeight = 30;

// What a window looks like, as a copy.
struct HeadlessWindowRecord {
  std::string label{};
  std::string webview_label{};
  std::string url{};
  std::string title{};
  bool visible = true;
  bool focused = false;
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  PhysicalPosition outer_position{};
  PhysicalSize inner_size{};
  std::optional<PhysicalSize> min_inner_size{};
  double scale_factor = 1.0;
  std::optional<Image> icon{};
  std::optional<Menu> menu{};
  std::string user_agent{};
  std::vector<std::string> navigations{};          // committed, in order
  std::vector<std::string> refused_navigations{};  // cancelled by the policy
  std::string download_prefix{};
  std::vector<std::string> downloads{};            // under the download prefix, never shown
  std::vector<std::string> new_window_requests{};  // asked of the page, never opened
  std::vector<KeyEvent> keys_seen_by_page{};       // keys nobody handled
  std::vector<std::string> scripts{};              // evaluate_script, in order
  int prints = 0;
};

struct HeadlessTrayRecord {
  std::string id{};
  std::optional<Image> icon{};
  std::string tooltip{};
  std::optional<Menu> menu{};
  bool menu_on_left_click = false;
  bool visible = true;
};

class HeadlessWindow;
class HeadlessTray;

class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(HeadlessOptions options = {});
  ~HeadlessBackend() override;

  int run(std::move_only_function<void()> on_start,
          std::move_only_function<void()> on_stop) override;
  void quit(int exit_code) override;
  bool post(std::move_only_function<void()> task) override;
  bool on_ui_thread() const override;

  Result<std::unique_ptr<NativeWindow>> create_window(const WindowOptions& options,
                                                      WindowSink& sink) override;
  Result<std::unique_ptr<NativeTray>> create_tray(const TrayOptions& options,
                                                  TraySink& sink) override;

  // One monitor of the configured screen size and scale; the pointer at its
  // top-left corner.
  Result<std::vector<Monitor>> monitors() const override;
  Result<PhysicalPosition> cursor_position() const override { return PhysicalPosition{0, 0}; }

  // Blocks until the loop has started and run its first task (set-up).
  void wait_until_started();
  bool running() const;

  // Any thread: copies taken on the UI thread.
  std::optional<HeadlessWindowRecord> window_record(std::string_view label);
  std::optional<HeadlessTrayRecord> tray_record(std::string_view id);
  // Events delivered to the pages of one web view label, oldest first; kept
  // after the window is gone.
  std::vector<PageEvent> delivered_events(std::string_view webview_label) const;
  void clear_delivered_events();

  const HeadlessOptions& options() const { return options_; }

  // UI thread, for the driver.
  HeadlessWindow* find_window(std::string_view label);
  HeadlessTray* find_tray(std::string_view id);

 private:
  friend class HeadlessWindow;
  friend class HeadlessTray;
  void record_delivery(const std::string& webview_label, const PageEvent& event);
  void focus_only(HeadlessWindow* window);
  void loop();

  HeadlessOptions options_;
  UiTaskQueue queue_;
  mutable std::mutex mutex_;
  std::condition_variable cv_{};
  bool started_ = false;
  bool running_ = false;
  std::thread::id ui_thread_id_{};
  std::map<std::string, std::vector<PageEvent>, std::less<>> delivered_{};

  // UI thread only.
  std::vector<HeadlessWindow*> windows_;
  std::vector<HeadlessTray*> trays_;
};

}  // namespace orlix::fw
