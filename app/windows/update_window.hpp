#pragma once
// The update card, `update`: the local page "update.html" whose query holds
// the one pair title = "Orlix Desktop <version> is ready"; 300 x 104 logical
// pixels, frameless, on top of other windows, off the taskbar and not
// resizable, placed 16 logical pixels inside the main window's bottom-right
// corner. At most one: opening it while it exists does nothing (and of two
// opens at once the framework refuses the second label).
//   - open_update_window returns the framework's error in building it;
//     placing it is best effort (without `main`, or when a read fails, it
//     stays where the system put it; Wayland places windows itself).
//     Once the quit has begun it opens nothing (and succeeds): the check
//     that found the update may end while the program is on its way out.
//   - close_update_window closes it when it exists; errors ignored.
//
// Usage:
//   (void)open_update_window(app, "9.9.9");
//   close_update_window(app);
//
// Any thread (window operations are marshalled by the framework).

#include <string_view>

#include "core/base/error.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

inline constexpr std::string_view kUpdateWindowLabel = "update";
inline constexpr std::string_view kUpdatePage = "update.html";
inline constexpr double kUpdateCardWidth = 300;
inline constexpr double kUpdateCardHeight = 104;
inline constexpr double kUpdateCardMargin = 16;

// Where the card goes for a main window with this outer frame, in logical
// pixels.
fw::LogicalPosition update_card_position(fw::PhysicalPosition main_outer_position,
                                         fw::PhysicalSize main_outer_size, double scale);

base::Result<void> open_update_window(const fw::AppHandle& app, std::string_view version);
void close_update_window(const fw::AppHandle& app);

}  // namespace orlix::app
