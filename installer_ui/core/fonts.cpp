#include "installer_ui/core/fonts.hpp"

#include "installer_ui/core/dpi.hpp"

namespace orlix::installer {

namespace {

struct FontRow {
  std::int32_t pixels;
  std::int32_t weight;
};

// In FontRole order; the heading's size depends on the window size.
constexpr FontRow kFontRows[kFontCount] = {
    {29, 700},  // headingFont (24 px in the smaller window)
    {14, 500},  // emphasisFont
    {14, 600},  // titleFont
    {13, 400},  // bodyFont
    {12, 400},  // smallFont
    {11, 700},  // captionFont
};

constexpr std::int32_t kLargeWindowWidth = 776;
constexpr std::int32_t kSmallHeadingPixels = 24;

}  // namespace

FontSpec FontFor(FontRole role, std::int32_t logicalWidth, std::uint32_t dpi) {
  const auto slot = static_cast<int>(role);
  if (slot < 0 || slot >= kFontCount) return {};
  FontRow row = kFontRows[slot];
  if (role == FontRole::headingFont && logicalWidth != kLargeWindowWidth) row.pixels = kSmallHeadingPixels;
  return {row.pixels, -ScaleToDpi(row.pixels, dpi), row.weight};
}

}  // namespace orlix::installer
