#include "framework/gtk/gl_driver_warm_up.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <system_error>
#include <utility>

namespace orlix::fw::gtk {
namespace {

void load_gl_driver() {
  // Surfaceless: no connection to the window system of its own, yet the
  // same driver as the engine's display.
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return;
  (void)eglInitialize(display, nullptr, nullptr);
}

}  // namespace

GlDriverWarmUp GlDriverWarmUp::start() {
  try {
    return GlDriverWarmUp(std::jthread(load_gl_driver));
  } catch (const std::system_error&) {
    // No thread to spare: the engine loads the driver itself.
    return GlDriverWarmUp(std::jthread());
  }
}

}  // namespace orlix::fw::gtk
