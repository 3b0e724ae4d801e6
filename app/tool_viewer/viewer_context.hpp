#pragma once
// What the viewer takes away from the application context before the
// framework sees it: every command permission (an authority that refuses
// all), the configured windows, the capability entries, the global script
// object, and every local page with its scripts. The viewer's only page is
// its own tool page, served from its private scheme.
// Pure; any thread.
//
// Usage:
//   strip_viewer_context(context);
//   builder.build(std::move(context), backend);

#include "framework/context/app_context.hpp"

namespace orlix::app {

void strip_viewer_context(fw::AppContext& context);

}  // namespace orlix::app
