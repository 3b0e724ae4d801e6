/*
 * Ends the process after a failed thread check: one line on stderr names the calling function and
 * the rule broken, then abort.
 */
#include "framework/app/ui_thread.hpp"

#include <cstdio>
#include <cstdlib>

namespace orlix::fw::detail {

void ui_thread_violation(const char* where, bool wanted_ui) {
  std::fprintf(stderr, "%s: %s\n", where,
               wanted_ui ? "called off the UI thread, but it runs only on the UI thread"
                         : "called on the UI thread, but it blocks and must never run there");
  std::fflush(stderr);
  std::abort();
}

}  // namespace orlix::fw::detail
