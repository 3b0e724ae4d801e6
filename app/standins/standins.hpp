#pragma once
// app/standins owns the stand-ins the program runs with where a part is not
// there: for now the inert tool viewer process.
//
// What this build does where a part is not built yet: one stand-in per
// seam, each in a file of its own, so the module that lands replaces its
// stand-in by deleting one file (and its line here).
//   - The isolated viewer is inert: it registers nothing and its start
//     fails with kPartMissing.
//
// Usage:
//   seams.bridge = inert_bridge();
//
// Any thread, as each seam says.

#include <memory>
#include <string_view>

#include "app/seams/seams.hpp"

namespace orlix::app {

inline constexpr std::string_view kPartMissing = "This part of Orlix Desktop is not available in this build.";

std::shared_ptr<IsolatedToolViewer> inert_isolated_tool_viewer();

}  // namespace orlix::app
