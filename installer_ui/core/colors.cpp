/*
 * Chooses a static's colour in two steps: control and stage give a tone, then the tone gives the
 * fixed accent or a colour from the caller's set.
 */
#include "installer_ui/core/colors.hpp"

namespace orlix::installer {

TextTone StaticTextTone(Control control, Stage stage) {
  // Tested before the muted list, which names the step labels too, so the current one comes out
  // accent.
  if (control == Control::stepCaption || control == Control::percentLabel ||
      control == StepLabel(CurrentStepIndex(stage))) {
    return TextTone::accent;
  }
  if (control == Control::stepLabel0 || control == Control::stepLabel1 || control == Control::stepLabel2 ||
      control == Control::pageText || control == Control::slideBody) {
    return TextTone::muted;
  }
  return TextTone::text;
}

Color StaticTextColor(Control control, Stage stage, const ColorSet& colors) {
  switch (StaticTextTone(control, stage)) {
    case TextTone::accent:
      return kAccent;
    case TextTone::muted:
      return colors.mutedColor;
    case TextTone::text:
      break;
  }
  return colors.textColor;
}

}  // namespace orlix::installer
