#pragma once
// A backend in front of the headless one that writes down, in order, what the
// program asked of its windows (navigations, user agent, icon, maximise,
// full screen) and can make chosen window operations fail. The headless
// backend stays the one that runs the loop and keeps the records, so the
// HeadlessDriver plays user actions on it as usual.
//
// Usage:
//   auto headless = std::make_shared<fw::HeadlessBackend>();
//   auto tracing = std::make_shared<TracingBackend>(headless);
//   tracing->set_faults({.user_agent = "the web view is gone"});
//   ... build the app on `tracing`, drive it with HeadlessDriver(headless) ...
//   tracing->trace();   // {"create main app://pages.invalid/blank.html", "user_agent", ...}
//
// Thread: the trace and the faults under a mutex; any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/headless/headless_backend.hpp"

namespace orlix::app::testing {

struct WindowFaults {
  std::optional<std::string> user_agent{};       // reading the user agent fails
  std::optional<std::string> set_user_agent{};
  std::optional<std::string> set_icon{};
  std::optional<std::string> is_fullscreen{};
  std::optional<std::string> outer_position{};
  std::optional<std::string> is_maximized{};
};

class TracingBackend final : public fw::Backend {
 public:
  explicit TracingBackend(std::shared_ptr<fw::HeadlessBackend> inner) : inner_(std::move(inner)) {}

  int run(std::move_only_function<void()> on_start, std::move_only_function<void()> on_stop) override {
    return inner_->run(std::move(on_start), std::move(on_stop));
  }
  void quit(int exit_code) override { inner_->quit(exit_code); }
  bool post(std::move_only_function<void()> task) override { return inner_->post(std::move(task)); }
  bool on_ui_thread() const override { return inner_->on_ui_thread(); }
  fw::Result<std::unique_ptr<fw::NativeWindow>> create_window(const fw::WindowOptions& options,
                                                              fw::WindowSink& sink) override;
  fw::Result<std::unique_ptr<fw::NativeTray>> create_tray(const fw::TrayOptions& options,
                                                          fw::TraySink& sink) override {
    return inner_->create_tray(options, sink);
  }
  fw::Result<std::vector<fw::Monitor>> monitors() const override { return inner_->monitors(); }
  fw::Result<fw::PhysicalPosition> cursor_position() const override { return inner_->cursor_position(); }

  void record(std::string entry);
  std::vector<std::string> trace() const;
  WindowFaults faults() const;
  void set_faults(WindowFaults faults);

 private:
  std::shared_ptr<fw::HeadlessBackend> inner_;
  mutable std::mutex mutex_;
  std::vector<std::string> trace_;
  WindowFaults faults_;
};

}  // namespace orlix::app::testing
