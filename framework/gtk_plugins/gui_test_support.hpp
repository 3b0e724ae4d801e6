#pragma once
// For the Xvfb tests of this folder: a Backend that is nothing but the GTK
// main loop on the test's thread (post() through an idle source), and helpers
// that find and answer the dialogs a test opened.
//
// Usage:
//   if (!gtk_display_available()) GTEST_FAIL() << kNoDisplay;
//   auto backend = std::make_shared<LoopBackend>();
//   std::thread asker([&] { answer = dialogs.pick_folder({}); backend->quit(0); });
//   poll_ui([&] { return answer_dialog<GtkFileChooserDialog>(...); });
//   backend->run({}, {});
//
// UI thread: the thread that made the LoopBackend.

#include <gtk/gtk.h>

#include <functional>
#include <thread>

#include "framework/backend/backend.hpp"

namespace orlix::fw::gtk_plugins::testing {

// These tests carry the gui label: without a display they fail rather than
// skip, so that a gui run with nothing to run on never passes.
inline constexpr const char* kNoDisplay = "no display: the GUI tests need one (run them under xvfb-run)";

class LoopBackend : public Backend {
 public:
  int run(std::move_only_function<void()> on_start, std::move_only_function<void()> on_stop) override {
    if (on_start) on_start();
    gtk_main();
    if (on_stop) on_stop();
    return exit_code_;
  }
  void quit(int exit_code) override {
    post([this, exit_code] {
      exit_code_ = exit_code;
      gtk_main_quit();
    });
  }
  bool post(std::move_only_function<void()> task) override {
    auto* heap = new std::move_only_function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::move_only_function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); });
    return true;
  }
  bool on_ui_thread() const override { return std::this_thread::get_id() == owner_; }
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowOptions&, WindowSink&) override {
    return base::fail("no windows here");
  }
  Result<std::unique_ptr<NativeTray>> create_tray(const TrayOptions&, TraySink&) override {
    return base::fail("no tray here");
  }
  Result<std::vector<Monitor>> monitors() const override { return base::fail("no monitors here"); }
  Result<PhysicalPosition> cursor_position() const override { return base::fail("no pointer here"); }

 private:
  std::thread::id owner_ = std::this_thread::get_id();
  int exit_code_ = 0;
};

// The first visible top-level window of type T, or nullptr.
template <class T>
T* find_toplevel(GType type) {
  GList* all = gtk_window_list_toplevels();
  T* found = nullptr;
  for (GList* it = all; it != nullptr && found == nullptr; it = it->next) {
    auto* widget = static_cast<GtkWidget*>(it->data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_visible(widget)) {
      found = reinterpret_cast<T*>(widget);
    }
  }
  g_list_free(all);
  return found;
}

// Calls `step` on the UI thread every 20 ms until it returns true.
inline void poll_ui(std::function<bool()> step) {
  auto* heap = new std::function<bool()>(std::move(step));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer data) -> gboolean {
        return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

}  // namespace orlix::fw::gtk_plugins::testing
