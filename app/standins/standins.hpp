#pragma once
// What this build does where a part is not built yet: one stand-in per
// seam, each in a file of its own, so the module that lands replaces its
// stand-in by deleting one file (and its line here).
//   - Tool viewers and the isolated viewer and the STAAD bridge are inert:
//     they register nothing, keep the bridge Off, and answer every request
//     with kPartMissing (a tool file: one stderr line).
//   - Updates: the status becomes "not configured"; the install exits 0.
//   - The framework's updater: every check says updates are not configured.
//
// Usage:
//   seams.services = inert_services();
//   parts.updater = unconfigured_updater();
//
// Any thread, as each seam says.

#include <memory>
#include <string_view>

#include "app/seams/seams.hpp"
#include "framework/plugins/updater.hpp"

namespace orlix::app {

inline constexpr std::string_view kPartMissing = "This part of Orlix Desktop is not available in this build.";

std::shared_ptr<ToolViewers> inert_tool_viewers();
std::shared_ptr<IsolatedToolViewer> inert_isolated_tool_viewer();
std::shared_ptr<Bridge> inert_bridge();
std::shared_ptr<Updates> unconfigured_updates();
std::shared_ptr<fw::Updater> unconfigured_updater();

}  // namespace orlix::app
