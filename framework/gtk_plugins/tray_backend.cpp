/*
 * Wraps a backend and replaces only its tray creation with the GTK one; the other calls, and the
 * loop itself, stay with the wrapped backend. Tray and windows therefore share one UI thread.
 */
#include "framework/gtk_plugins/tray_backend.hpp"

#include "framework/gtk_plugins/gtk_tray.hpp"

namespace orlix::fw::gtk_plugins {
namespace {

class TrayBackend final : public Backend {
 public:
  explicit TrayBackend(std::shared_ptr<Backend> inner) : inner_(std::move(inner)) {}

  int run(std::move_only_function<void()> on_start, std::move_only_function<void()> on_stop) override {
    return inner_->run(std::move(on_start), std::move(on_stop));
  }
  void quit(int exit_code) override { inner_->quit(exit_code); }
  bool post(std::move_only_function<void()> task) override { return inner_->post(std::move(task)); }
  bool on_ui_thread() const override { return inner_->on_ui_thread(); }
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowOptions& options, WindowSink& sink) override {
    return inner_->create_window(options, sink);
  }
  Result<std::unique_ptr<NativeTray>> create_tray(const TrayOptions& options, TraySink& sink) override {
    // GTK widgets belong to the UI thread, and the wrapped backend decides which thread that is.
    ORLIX_ASSERT(inner_->on_ui_thread());
    return create_gtk_tray(options, sink);
  }
  Result<std::vector<Monitor>> monitors() const override { return inner_->monitors(); }
  Result<PhysicalPosition> cursor_position() const override { return inner_->cursor_position(); }

 private:
  // Shared ownership keeps the wrapped backend alive as long as this one.
  std::shared_ptr<Backend> inner_;
};

}  // namespace

std::shared_ptr<Backend> with_gtk_tray(std::shared_ptr<Backend> inner) {
  // Checked once here, because the methods use inner_ without testing it.
  ORLIX_ASSERT(inner != nullptr);
  return std::make_shared<TrayBackend>(std::move(inner));
}

}  // namespace orlix::fw::gtk_plugins
