/*
 * Puts a wrapper around each window the headless backend creates, so that chosen requests are
 * noted and chosen operations can be made to fail. A call reaches TracingWindow, which may add a
 * line to the backend's trace, may answer with a configured fault, and otherwise passes the call
 * on unchanged. The trace and the faults live in TracingBackend and are shared by all its windows,
 * which is why its four accessors take the mutex.
 */
#include "app/windows/testing/tracing_backend.hpp"

namespace orlix::app::testing {
namespace {

using fw::Result;

// Owns the real window but only refers to the backend, so the backend must outlive every window it
// has made.
class TracingWindow final : public fw::NativeWindow {
 public:
  TracingWindow(std::unique_ptr<fw::NativeWindow> inner, TracingBackend& backend)
      : inner_(std::move(inner)), backend_(backend) {}

  Result<void> navigate(std::string_view url) override {
    // Noted before the call is passed on, so the trace also holds a navigation that the inner
    // window then refuses.
    backend_.record("navigate " + std::string(url));
    return inner_->navigate(url);
  }
  std::string url() const override { return inner_->url(); }
  Result<void> set_visible(bool visible) override { return inner_->set_visible(visible); }
  Result<bool> is_visible() const override { return inner_->is_visible(); }
  Result<void> set_focus() override {
    backend_.record("set_focus");
    return inner_->set_focus();
  }
  Result<bool> is_focused() const override { return inner_->is_focused(); }
  Result<void> set_fullscreen(bool on) override {
    backend_.record(on ? "set_fullscreen on" : "set_fullscreen off");
    return inner_->set_fullscreen(on);
  }
  Result<bool> is_fullscreen() const override {
    // The faults are fetched anew on each call, so a test can switch a failure on or off while the
    // window is open. A set fault returns its text as the error and the inner window is not asked.
    // State reads like this one leave no trace entry.
    if (auto fault = backend_.faults().is_fullscreen) return base::fail(*fault);
    return inner_->is_fullscreen();
  }
  Result<void> set_maximized(bool on) override {
    backend_.record(on ? "set_maximized on" : "set_maximized off");
    return inner_->set_maximized(on);
  }
  Result<bool> is_maximized() const override {
    if (auto fault = backend_.faults().is_maximized) return base::fail(*fault);
    return inner_->is_maximized();
  }
  Result<void> set_minimized(bool on) override { return inner_->set_minimized(on); }
  Result<bool> is_minimized() const override { return inner_->is_minimized(); }
  Result<fw::PhysicalPosition> outer_position() const override {
    if (auto fault = backend_.faults().outer_position) return base::fail(*fault);
    return inner_->outer_position();
  }
  Result<fw::PhysicalPosition> inner_position() const override { return inner_->inner_position(); }
  Result<fw::PhysicalSize> outer_size() const override { return inner_->outer_size(); }
  Result<fw::PhysicalSize> inner_size() const override { return inner_->inner_size(); }
  Result<void> set_position(fw::PhysicalPosition position) override { return inner_->set_position(position); }
  Result<void> set_inner_size(fw::PhysicalSize size) override { return inner_->set_inner_size(size); }
  Result<void> set_min_inner_size(std::optional<fw::PhysicalSize> size) override {
    return inner_->set_min_inner_size(size);
  }
  Result<double> scale_factor() const override { return inner_->scale_factor(); }
  Result<void> set_title(std::string_view title) override { return inner_->set_title(title); }
  Result<std::string> title() const override { return inner_->title(); }
  Result<void> set_resizable(bool on) override { return inner_->set_resizable(on); }
  Result<bool> is_resizable() const override { return inner_->is_resizable(); }
  Result<bool> is_decorated() const override { return inner_->is_decorated(); }
  Result<void> set_always_on_top(bool on) override { return inner_->set_always_on_top(on); }
  Result<bool> is_always_on_top() const override { return inner_->is_always_on_top(); }
  Result<fw::Theme> theme() const override { return inner_->theme(); }
  Result<void> set_icon(const fw::Image& icon) override {
    backend_.record("set_icon");
    // The entry is already written at this point: a failing set_icon still shows up in the trace,
    // while the inner window keeps the icon it had.
    if (auto fault = backend_.faults().set_icon) return base::fail(*fault);
    return inner_->set_icon(icon);
  }
  Result<void> set_menu(std::optional<fw::Menu> menu) override { return inner_->set_menu(std::move(menu)); }
  Result<void> set_menu_item_checked(std::string_view id, bool checked) override {
    return inner_->set_menu_item_checked(id, checked);
  }
  Result<void> set_menu_item_enabled(std::string_view id, bool enabled) override {
    return inner_->set_menu_item_enabled(id, enabled);
  }
  Result<std::string> user_agent() const override {
    // The one read that is traced, which lets a test check its order against set_user_agent and
    // navigate.
    backend_.record("user_agent");
    if (auto fault = backend_.faults().user_agent) return base::fail(*fault);
    return inner_->user_agent();
  }
  Result<void> set_user_agent(std::string_view user_agent) override {
    // The new value is part of the entry, so setting the agent to "A/1" is traced as
    // "set_user_agent A/1".
    backend_.record("set_user_agent " + std::string(user_agent));
    if (auto fault = backend_.faults().set_user_agent) return base::fail(*fault);
    return inner_->set_user_agent(user_agent);
  }
  void deliver_event(const fw::PageEvent& event) override { inner_->deliver_event(event); }

 private:
  std::unique_ptr<fw::NativeWindow> inner_;
  // A plain reference: the window does not keep the backend alive.
  TracingBackend& backend_;
};

}  // namespace

fw::Result<std::unique_ptr<fw::NativeWindow>> TracingBackend::create_window(const fw::WindowOptions& options,
                                                                            fw::WindowSink& sink) {
  // Written before the inner backend is asked, so a refused window leaves a "create" entry too.
  record("create " + options.label + " " + options.url);
  // The sink goes straight to the inner backend, so window events reach the program without
  // passing through the wrapper. On an error the macro returns here and nothing is wrapped.
  ORLIX_TRY(std::unique_ptr<fw::NativeWindow> inner, inner_->create_window(options, sink));
  return std::unique_ptr<fw::NativeWindow>(std::make_unique<TracingWindow>(std::move(inner), *this));
}

void TracingBackend::record(std::string entry) {
  std::lock_guard lock(mutex_);
  trace_.push_back(std::move(entry));
}

std::vector<std::string> TracingBackend::trace() const {
  // Returns a copy made under the lock, so the caller can walk through it while other threads go
  // on recording.
  std::lock_guard lock(mutex_);
  return trace_;
}

WindowFaults TracingBackend::faults() const {
  // Also a copy: a window tests its fault after the lock is released, and a set_faults in the
  // meantime cannot change the text under it.
  std::lock_guard lock(mutex_);
  return faults_;
}

// Replaces the whole set. Passing only .set_icon therefore clears a .user_agent fault set earlier.
void TracingBackend::set_faults(WindowFaults faults) {
  std::lock_guard lock(mutex_);
  faults_ = std::move(faults);
}

}  // namespace orlix::app::testing
