#include "installer_ui/core/button_look.hpp"

#include "installer_ui/core/dpi.hpp"
#include "installer_ui/core/presentation_types.hpp"

namespace orlix::installer {

ButtonLook DescribeButton(const ButtonState& state, const ColorSet& colors, std::uint32_t dpi) {
  const bool slide = IsSlideButton(state.id);
  const bool current_slide = slide && state.id - own_id::kFirstSlide == state.carouselIndex;
  const bool host_next = state.id == host_id::kNext;

  ButtonLook look;
  look.primary = !state.disabled && (current_slide || host_next);
  look.bordered = state.id == own_id::kShowDetails || state.id == host_id::kCancel || (host_next && state.disabled);
  look.shape = Inset(state.item, 1);
  look.drawShape = look.primary || state.hot || look.bordered;
  look.radius = ScaleToDpi(slide ? 15 : 8, dpi);
  if (look.primary && state.hot) {
    look.fill = kAccentPressed;
  } else if (look.primary) {
    look.fill = kAccent;
  } else if (state.hot && !state.disabled) {
    look.fill = kSoft;
  } else {
    look.fill = colors.backgroundColor;
  }
  look.outline = look.bordered;
  look.font = look.primary ? FontRole::emphasisFont : FontRole::bodyFont;
  if (look.primary) {
    look.textColor = colors.backgroundColor;
  } else if (state.disabled) {
    look.textColor = colors.mutedColor;
  } else {
    look.textColor = colors.textColor;
  }
  look.focusRect = state.focus && !state.hideFocus;
  look.focusBox = Inset(look.shape, ScaleToDpi(3, dpi));
  return look;
}

}  // namespace orlix::installer
