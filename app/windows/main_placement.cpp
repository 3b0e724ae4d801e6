#include "app/windows/main_placement.hpp"

namespace orlix::app {

shell::WindowPlacement placement_from_physical(fw::PhysicalPosition outer_position, fw::PhysicalSize inner_size,
                                               double scale, bool maximized) {
  // The scale is used as reported (no "sane" fallback): the saturating
  // conversions already turn infinities and NaN into storable values.
  return shell::WindowPlacement{
      .x = fw::saturate_i32(outer_position.x / scale),
      .y = fw::saturate_i32(outer_position.y / scale),
      .width = fw::saturate_u32(inner_size.width / scale),
      .height = fw::saturate_u32(inner_size.height / scale),
      .maximized = maximized,
  };
}

}  // namespace orlix::app
