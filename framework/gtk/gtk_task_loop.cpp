// The GTK backend's UI loop: the shared task queue, drained from GTK's main
// loop in bounded turns.
#include <gtk/gtk.h>

#include "framework/gtk/gtk_backend.hpp"

namespace orlix::fw::gtk {

namespace {

// Tasks run per turn of the loop before GTK gets to draw and handle input.
constexpr int kTasksPerTurn = 64;

}  // namespace

int GtkBackend::run(std::move_only_function<void()> on_start,
                    std::move_only_function<void()> on_stop) {
  ORLIX_ASSERT(std::this_thread::get_id() == owner_thread_);
  running_ = true;
  on_start();
  if (!queue_.quitting()) gtk_main();
  on_stop();
  // What is still queued is destroyed unrun: its promises tell waiters the
  // loop is gone.
  queue_.close();
  stop_draining();
  // Let GTK and WebKit finish tearing down what on_stop destroyed.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  running_ = false;
  return queue_.exit_code();
}

void GtkBackend::quit(int exit_code) {
  // The drain turn the queue wakes sees it and leaves the loop.
  (void)queue_.quit(exit_code);
}

bool GtkBackend::post(std::move_only_function<void()> task) { return queue_.post(std::move(task)); }

bool GtkBackend::on_ui_thread() const { return running_ && std::this_thread::get_id() == owner_thread_; }

void GtkBackend::schedule_drain() {
  std::lock_guard lock(drain_mutex_);
  if (drain_source_ != 0 || draining_stopped_) return;
  drain_source_ = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        static_cast<GtkBackend*>(data)->drain();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkBackend::stop_draining() {
  std::lock_guard lock(drain_mutex_);
  draining_stopped_ = true;
  if (drain_source_ != 0) g_source_remove(drain_source_);
  drain_source_ = 0;
}

void GtkBackend::drain() {
  {
    std::lock_guard lock(drain_mutex_);
    drain_source_ = 0;
  }
  for (int n = 0; n < kTasksPerTurn; ++n) {
    if (queue_.quitting()) {
      if (gtk_main_level() > 0) gtk_main_quit();
      return;
    }
    auto task = queue_.take();
    if (!task) return;
    (*task)();
  }
  if (queue_.has_work()) schedule_drain();
}

}  // namespace orlix::fw::gtk
