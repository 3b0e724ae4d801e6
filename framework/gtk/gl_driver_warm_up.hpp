#pragma once
// Loads the GL driver on a thread of its own, so that the toolkit can start
// on the UI thread meanwhile. The engine initialises its display on the UI
// thread; with its sandbox on, it does so before it starts its first web
// process, because the sandbox needs to know the display's device. Loading
// the driver (with a software renderer, a compiler library of its own) is
// most of that time: done here first, the engine finds it loaded.
//
// Guarantees:
//   - The display it initialises is never terminated: that would unload the
//     driver again. Nothing else of GL is made.
//   - A failure (no EGL, no driver) is silent: the engine then loads the
//     driver itself, as it would without this.
//   - The destructor waits for the thread, so the driver is never being
//     loaded while the process ends.
// Thread: start() on the thread whose mask the new thread should take.
//
// Usage:
//   auto warm_up = GlDriverWarmUp::start();   // before gtk_init
//   ... start the toolkit and the engine ...

#include <thread>
#include <utility>

namespace orlix::fw::gtk {

class GlDriverWarmUp {
 public:
  static GlDriverWarmUp start();

 private:
  explicit GlDriverWarmUp(std::jthread thread) : thread_(std::move(thread)) {}
  std::jthread thread_;
};

}  // namespace orlix::fw::gtk
