#pragma once
// The main window's placement as desktop.json keeps it: the outer frame's
// top-left corner and the inner size, in logical pixels. Physical values are
// divided by the scale factor and then brought into range: x and y saturate
// at the limits of a signed 32-bit integer, width and height at those of an
// unsigned one (a negative result gives 0), and not-a-number gives 0, so a
// broken scale factor can never produce an unreadable record.
//
// Usage:
//   auto p = placement_from_physical({-12, 300}, {2160, 1350}, 1.5, false);
//   // {x -8, y 200, width 1440, height 900}
//
// Pure; any thread.

#include "core/shell/desktop_settings.hpp"
#include "framework/backend/geometry.hpp"

namespace orlix::app {

shell::WindowPlacement placement_from_physical(fw::PhysicalPosition outer_position, fw::PhysicalSize inner_size,
                                               double scale, bool maximized);

}  // namespace orlix::app
