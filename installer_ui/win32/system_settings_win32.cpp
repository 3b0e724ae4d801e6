/*
 * Reads two system settings and, when they differ from what the record holds or no brush exists
 * yet, rebuilds the colours and background brush. It takes the time from the caller, so the
 * carousel and the check time share one tick.
 */
#include "installer_ui/win32/system_settings_win32.hpp"

#include "installer_ui/core/colors.hpp"
#include "installer_ui/core/system_settings.hpp"

namespace orlix::installer {

bool ReadSystemSettings(Presentation& p, ULONGLONG now) {
  SettingsReading reading;
  HIGHCONTRASTW contrast{};
  // The structure's own size: 12 bytes in the 32-bit build, 16 in the 64-bit
  // one, and the system refuses any other value.
  contrast.cbSize = sizeof contrast;
  reading.highContrastRead = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) != FALSE;
  // If the call failed, the zeroed flags read as off; highContrastRead is what tells the
  // interpreter not to believe them.
  reading.highContrastOn = (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
  BOOL animation = FALSE;
  reading.animationRead = SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animation, 0) != FALSE;
  reading.clientAreaAnimation = animation != FALSE;
  const SystemSettings settings = InterpretSystemSettings(reading);

  // With nothing changed, only the check time moves on, so repeated checks create no GDI objects.
  if (!SettingsChanged(settings, p.highContrast, p.carousel.reducedMotion, p.backgroundBrush != nullptr)) {
    p.lastSystemCheck = now;
    return true;
  }
  p.highContrast = settings.highContrast;
  SetReducedMotion(p.carousel, settings.reducedMotion, now);
  const ColorSet colors =
      settings.highContrast
          ? HighContrastColorSet(FromColorRef(GetSysColor(COLOR_WINDOW)), FromColorRef(GetSysColor(COLOR_WINDOWTEXT)))
          : NormalColorSet();
  p.backgroundColor = ToColorRef(colors.backgroundColor);
  p.textColor = ToColorRef(colors.textColor);
  p.mutedColor = ToColorRef(colors.mutedColor);
  HBRUSH brush = CreateSolidBrush(p.backgroundColor);
  if (brush == nullptr) return false;
  // Deleted only once its replacement exists; the other order would leave a dead handle in the
  // record if creation failed.
  if (p.backgroundBrush != nullptr) DeleteObject(p.backgroundBrush);
  p.backgroundBrush = brush;
  p.lastSystemCheck = now;
  return true;
}

}  // namespace orlix::installer
