/*
 * Runs a real UI task loop on its own thread and hands out windows and trays that exist only as
 * records. The run call starts the thread, runs the start callback, drains the queue until it
 * yields no more tasks, then runs the stop callback and joins. A mutex guards the loop flags and
 * the delivered events. The window and tray lists have no lock, because they are used on the UI
 * thread only; readers on other threads get copies made by a task posted there.
 */
#include "framework/headless/headless_backend.hpp"

#include <pthread.h>

#include <utility>

#include "framework/app/ui_thread.hpp"
#include "framework/headless/headless_window.hpp"

namespace orlix::fw {

HeadlessBackend::HeadlessBackend(HeadlessOptions options) : options_(std::move(options)) {}

// Covers a backend that was never run, where loop() had no chance to close the queue.
HeadlessBackend::~HeadlessBackend() { queue_.close(); }

// Blocks the caller until the UI thread has ended, so both callbacks have finished when the exit
// code is read.
int HeadlessBackend::run(std::move_only_function<void()> on_start,
                         std::move_only_function<void()> on_stop) {
  std::thread ui([this, start = std::move(on_start), stop = std::move(on_stop)]() mutable {
    pthread_setname_np(pthread_self(), "fw-ui");
    {
      // The id and the flag must be set before start(): set-up may create windows, and
      // create_window() asserts on_ui_thread(), which needs both. The lock ends before start()
      // because that check takes the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      ui_thread_id_ = std::this_thread::get_id();
      running_ = true;
    }
    start();
    {
      // Set only after start() returns, so a thread released by wait_until_started() finds set-up
      // complete.
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    cv_.notify_all();
    loop();
    // running_ is still true here, so on_ui_thread() holds inside the stop callback.
    stop();
    std::lock_guard lock(mutex_);
    running_ = false;
  });
  ui.join();
  return queue_.exit_code();
}

void HeadlessBackend::loop() {
  while (auto task = queue_.wait_take()) (*task)();
  // What is still queued is destroyed unrun: its promises tell waiters the
  // loop is gone.
  queue_.close();
}

void HeadlessBackend::quit(int exit_code) { (void)queue_.quit(exit_code); }

bool HeadlessBackend::post(std::move_only_function<void()> task) { return queue_.post(std::move(task)); }

bool HeadlessBackend::on_ui_thread() const {
  std::lock_guard lock(mutex_);
  // The flag matters as well as the id: a thread id can be reused once its thread has ended.
  return running_ && ui_thread_id_ == std::this_thread::get_id();
}

void HeadlessBackend::wait_until_started() {
  std::unique_lock lock(mutex_);
  // started_ is never reset, so late callers return at once. The start callback must not call
  // this, as the flag is set only after it returns.
  cv_.wait(lock, [&] { return started_; });
}

bool HeadlessBackend::running() const {
  std::lock_guard lock(mutex_);
  return running_ && !queue_.quitting();
}

Result<std::unique_ptr<NativeWindow>> HeadlessBackend::create_window(const WindowOptions& options,
                                                                     WindowSink& sink) {
  ORLIX_ASSERT(on_ui_thread());
  double scale = options_.scale_factor;
  // Positions and sizes arrive in logical units and are stored as physical pixels. With no size
  // given, the default 800x600 at scale 1.5 becomes 1200x900.
  HeadlessWindowRecord record{
      .label = options.label,
      .webview_label = options.webview_label.empty() ? options.label : options.webview_label,
      .title = options.title,
      .visible = options.visible,
      .resizable = options.resizable,
      .decorations = options.decorations,
      .always_on_top = options.always_on_top,
      .skip_taskbar = options.skip_taskbar,
      .outer_position = options.position ? to_physical(*options.position, scale) : PhysicalPosition{0, 0},
      .inner_size = options.inner_size
                        ? to_physical(*options.inner_size, scale)
                        : to_physical(LogicalSize{static_cast<double>(options_.default_inner_size.width),
                                                  static_cast<double>(options_.default_inner_size.height)},
                                      scale),
      .min_inner_size =
          options.min_inner_size ? std::optional(to_physical(*options.min_inner_size, scale)) : std::nullopt,
      .scale_factor = scale,
      .icon = options.icon,
      .menu = options.menu,
      .user_agent = options.user_agent.value_or(options_.user_agent),
      .download_prefix = options.download_prefix,
  };
  auto window = std::make_unique<HeadlessWindow>(*this, sink, std::move(record));
  // An error here returns early and destroys the new window, before it could take the focus from
  // another one.
  if (!options.url.empty()) ORLIX_TRY_VOID(window->navigate(options.url));
  if (options.visible && options.focused) focus_only(window.get());
  return std::unique_ptr<NativeWindow>(std::move(window));
}

Result<std::unique_ptr<NativeTray>> HeadlessBackend::create_tray(const TrayOptions& options,
                                                                 TraySink& sink) {
  ORLIX_ASSERT(on_ui_thread());
  HeadlessTrayRecord record{.id = options.id,
                            .icon = options.icon,
                            .tooltip = options.tooltip,
                            .menu = options.menu,
                            .menu_on_left_click = options.menu_on_left_click};
  return std::unique_ptr<NativeTray>(std::make_unique<HeadlessTray>(*this, sink, std::move(record)));
}

Result<std::vector<Monitor>> HeadlessBackend::monitors() const {
  return std::vector<Monitor>{Monitor{"headless-0", {0, 0}, options_.screen, options_.scale_factor}};
}

void HeadlessBackend::focus_only(HeadlessWindow* window) {
  for (auto* w : windows_)
    if (w != window) w->set_focused_flag(false);
  // Set last, after the others are cleared, so two windows never hold the focus flag together.
  window->set_focused_flag(true);
}

HeadlessWindow* HeadlessBackend::find_window(std::string_view label) {
  ORLIX_ASSERT(on_ui_thread());
  for (auto* w : windows_)
    if (w->record().label == label) return w;
  return nullptr;
}

HeadlessTray* HeadlessBackend::find_tray(std::string_view id) {
  ORLIX_ASSERT(on_ui_thread());
  for (auto* t : trays_)
    if (t->record().id == id) return t;
  return nullptr;
}

std::optional<HeadlessWindowRecord> HeadlessBackend::window_record(std::string_view label) {
  auto out = run_on_ui_and_wait(*this, [&]() -> std::optional<HeadlessWindowRecord> {
    auto* w = find_window(label);
    if (w == nullptr) return std::nullopt;
    return w->record();
  });
  // A missing window and a task that could not be run both come back as nullopt.
  return out ? *out : std::nullopt;
}

std::optional<HeadlessTrayRecord> HeadlessBackend::tray_record(std::string_view id) {
  auto out = run_on_ui_and_wait(*this, [&]() -> std::optional<HeadlessTrayRecord> {
    auto* t = find_tray(id);
    if (t == nullptr) return std::nullopt;
    return t->record();
  });
  return out ? *out : std::nullopt;
}

void HeadlessBackend::record_delivery(const std::string& webview_label, const PageEvent& event) {
  std::lock_guard lock(mutex_);
  // Keyed by web view label and held here rather than in the window, so the events outlive it.
  delivered_[webview_label].push_back(event);
}

std::vector<PageEvent> HeadlessBackend::delivered_events(std::string_view webview_label) const {
  std::lock_guard lock(mutex_);
  auto it = delivered_.find(webview_label);
  return it == delivered_.end() ? std::vector<PageEvent>{} : it->second;
}

void HeadlessBackend::clear_delivered_events() {
  std::lock_guard lock(mutex_);
  delivered_.clear();
}

}  // namespace orlix::fw
