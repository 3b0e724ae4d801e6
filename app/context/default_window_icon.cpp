#include "app/context/default_window_icon.hpp"

#include <array>
#include <cstdint>

namespace orlix::app {
namespace {

constexpr std::uint32_t kSide = 16;

struct Bar {
  std::uint32_t row;
  std::uint32_t first;
  std::uint32_t last;  // inclusive
};

constexpr Bar kBars[] = {{2, 5, 14}, {4, 3, 13}, {6, 3, 8}, {8, 3, 13}, {10, 3, 13}, {12, 6, 13}, {14, 2, 11}};

constexpr std::array<std::uint8_t, 4> kGround = {70, 104, 159, 255};
constexpr std::array<std::uint8_t, 4> kWhite = {255, 255, 255, 255};

// Computed at compile time so the pixels sit in constant data and the icon
// refers to them without a copy.
constexpr std::array<std::uint8_t, kSide * kSide * 4> make_pixels() {
  std::array<std::uint8_t, kSide * kSide * 4> px{};
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      auto colour = kGround;
      for (const auto& bar : kBars)
        if (bar.row == y && x >= bar.first && x <= bar.last) colour = kWhite;
      for (std::uint32_t c = 0; c < 4; ++c) px[(y * kSide + x) * 4 + c] = colour[c];
    }
  }
  return px;
}

constexpr auto kPixels = make_pixels();

}  // namespace

fw::Image default_window_icon() {
  auto icon = fw::Image::create(fw::ByteData::view(kPixels), kSide, kSide);
  ORLIX_ASSERT(icon.has_value());
  return std::move(*icon);
}

}  // namespace orlix::app
