// What a native window does by default where its backend has no page to
// run a script in or print.
#include "framework/backend/backend.hpp"

namespace orlix::fw {

Result<void> NativeWindow::evaluate_script(std::string_view, ScriptDone) {
  return base::fail("This window cannot run page scripts.");
}

Result<void> NativeWindow::print() { return base::fail("This window cannot print."); }

}  // namespace orlix::fw
