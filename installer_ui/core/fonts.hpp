#pragma once
// The presentation's six fonts: all "Segoe UI", made once per DPI at a
// character height of -ScaleToDpi(px) (a negative height asks for the
// character height rather than the cell height). The page heading shrinks
// with the smaller window size.
//
// Guarantees: pure table lookups.
// Thread: any.
// Errors: none.
//
// Usage:
//   for (int i = 0; i < kFontCount; ++i) {
//     FontSpec f = FontFor(static_cast<FontRole>(i), logicalWidth, dpi);
//     fonts[i] = CreateFontW(f.height, 0, 0, 0, f.weight, ..., kFontFace);
//   }

#include <cstdint>

namespace orlix::installer {

inline constexpr const wchar_t* kFontFace = L"Segoe UI";

// In the order the record keeps them; `none` marks a control without a font.
enum class FontRole : std::int32_t {
  headingFont = 0,
  emphasisFont = 1,
  titleFont = 2,
  bodyFont = 3,
  smallFont = 4,
  captionFont = 5,
  none = -1,
};
inline constexpr int kFontCount = 6;

struct FontSpec {
  std::int32_t pixels = 0;  // logical pixels
  std::int32_t height = 0;  // -ScaleToDpi(pixels): the value to create the font with
  std::int32_t weight = 0;  // 400 regular .. 700 bold
  friend constexpr bool operator==(const FontSpec&, const FontSpec&) = default;
};

// `role` must not be `none`.
FontSpec FontFor(FontRole role, std::int32_t logicalWidth, std::uint32_t dpi);

}  // namespace orlix::installer
