#pragma once
// The presentation's colours. Three (background, text, muted) form the
// colour set chosen by the system settings; the rest are fixed. They follow
// the product's design tokens (paper, ink, muted, accent, lines).
//
// Guarantees: constants and pure functions.
// Thread: any.
// Errors: none.
//
// Usage:
//   ColorSet colors = NormalColorSet();
//   SetTextColor(dc, ToColorRef(StaticTextColor(Control::pageText, stage, colors)));
//   Gdiplus::Color accent(kAccent.a, kAccent.r, kAccent.g, kAccent.b);

#include <cstdint>

#include "installer_ui/core/layout.hpp"
#include "installer_ui/core/presentation_types.hpp"

namespace orlix::installer {

struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

constexpr Color Rgb(std::uint32_t hex, std::uint8_t alpha = 255) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex),
          alpha};
}

// The platform's 0x00BBGGRR colour reference (alpha dropped).
constexpr std::uint32_t ToColorRef(const Color& c) {
  return static_cast<std::uint32_t>(c.r) | (static_cast<std::uint32_t>(c.g) << 8) |
         (static_cast<std::uint32_t>(c.b) << 16);
}
constexpr Color FromColorRef(std::uint32_t ref) {
  return {static_cast<std::uint8_t>(ref), static_cast<std::uint8_t>(ref >> 8), static_cast<std::uint8_t>(ref >> 16),
          255};
}

inline constexpr Color kAccent = Rgb(0x46689F);         // mark, current step, progress, primary buttons
inline constexpr Color kAccentDeep = Rgb(0x314B75);     // card gradient end
inline constexpr Color kAccentPressed = Rgb(0x3B5A8B);  // primary button under the pointer
inline constexpr Color kSoft = Rgb(0xF1F4FA);           // other step circles, hot ordinary button
inline constexpr Color kTrack = Rgb(0xDFE7F3);          // progress track
inline constexpr Color kDivider = Rgb(0xD8DCE2);        // line above the page text
inline constexpr Color kBorder = Rgb(0xB9C0CA);         // outline of bordered buttons
inline constexpr Color kShadow = Rgb(0x101C34, 76);     // picture shadow on the card

struct ColorSet {
  Color backgroundColor;
  Color textColor;
  Color mutedColor;
  friend constexpr bool operator==(const ColorSet&, const ColorSet&) = default;
};

constexpr ColorSet NormalColorSet() { return {Rgb(0xFFFFFF), Rgb(0x111418), Rgb(0x5B6470)}; }

// In high contrast the set comes from the system: the window colour and, for
// both text colours, the window text colour.
constexpr ColorSet HighContrastColorSet(Color window, Color windowText) { return {window, windowText, windowText}; }

enum class TextTone : std::int32_t { accent, muted, text };

// Tone of a static's text: accent for the step caption, the percentage and
// the current step's label; muted for the other step labels, the page text
// and the slide body; the text colour for everything else.
TextTone StaticTextTone(Control control, Stage stage);
Color StaticTextColor(Control control, Stage stage, const ColorSet& colors);

// The mark is accent, or the text colour in high contrast.
constexpr Color MarkColor(bool highContrast, const ColorSet& colors) {
  return highContrast ? colors.textColor : kAccent;
}

}  // namespace orlix::installer
