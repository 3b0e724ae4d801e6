#pragma once
// Decisions taken from the system's high-contrast and animation settings.
// A setting that cannot be read counts as the cautious choice: high contrast
// on (the presentation then steps aside), animations off.
//
// Guarantees: pure.
// Thread: any.
// Errors: none.
//
// Usage:
//   SettingsReading r{.highContrastRead = ok1, .highContrastOn = flags_on,
//                     .animationRead = ok2, .clientAreaAnimation = anim != FALSE};
//   SystemSettings s = InterpretSystemSettings(r);
//   if (!SettingsChanged(s, stored_hc, carousel.reducedMotion, brush != nullptr)) { ... }

namespace orlix::installer {

struct SettingsReading {
  bool highContrastRead = false;     // the high-contrast query succeeded
  bool highContrastOn = false;       // its "on" flag
  bool animationRead = false;        // the client-area animation query succeeded
  bool clientAreaAnimation = false;  // its value
};

struct SystemSettings {
  bool highContrast = false;
  bool reducedMotion = false;
  friend constexpr bool operator==(const SystemSettings&, const SystemSettings&) = default;
};

constexpr SystemSettings InterpretSystemSettings(const SettingsReading& r) {
  const bool high_contrast = !r.highContrastRead || r.highContrastOn;
  const bool reduced = high_contrast || !r.animationRead || !r.clientAreaAnimation;
  return {high_contrast, reduced};
}

// False when nothing changed and a background brush already exists: then only
// the time of the last check moves on.
constexpr bool SettingsChanged(const SystemSettings& now, bool storedHighContrast, bool storedReducedMotion,
                               bool brushExists) {
  return !(now.highContrast == storedHighContrast && now.reducedMotion == storedReducedMotion && brushExists);
}

}  // namespace orlix::installer
