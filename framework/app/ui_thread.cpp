#include "framework/app/ui_thread.hpp"

#include <cstdio>
#include <cstdlib>

namespace orlix::fw::detail {

void ui_thread_violation(const char* where, bool wanted_ui) {
  std::fprintf(stderr, "%s: %s\n", where,
               wanted_ui ? "called off the UI thread, which it must run on"
                         : "called on the UI thread, which it must never block");
  std::fflush(stderr);
  std::abort();
}

}  // namespace orlix::fw::detail
