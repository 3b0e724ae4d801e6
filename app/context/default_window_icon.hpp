#pragma once
// The 16 x 16 default window icon: opaque RGBA, a blue ground (70, 104, 159)
// with seven white one-pixel bars. The pixels live in constant data; the
// Image refers to them without a copy.
//
// Usage:
//   fw::Image icon = app::default_window_icon();
//   icon.rgba().size();   // 1024
//
// Any thread.

#include "framework/context/image.hpp"

namespace orlix::app {

fw::Image default_window_icon();

}  // namespace orlix::app
