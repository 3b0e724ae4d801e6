#pragma once
// A picture as RGBA pixels: 4 bytes a pixel (red, green, blue, alpha), rows
// from top to bottom. The bytes refer to constant data or are owned (ByteData).
//
// Usage:
//   ORLIX_TRY(auto icon, fw::Image::create(ByteData::view(kIconRgba), 16, 16));
//   icon.rgba().size();   // 1024
//   icon.pixel(0, 0);     // {r, g, b, a}
//
// Immutable value; any thread. create() fails when the byte count is not
// width * height * 4 or a side is 0.

#include <array>
#include <cstdint>

#include "core/base/error.hpp"
#include "framework/context/byte_data.hpp"

namespace orlix::fw {

class Image {
 public:
  static base::Result<Image> create(ByteData rgba, std::uint32_t width, std::uint32_t height);

  std::span<const std::uint8_t> rgba() const { return rgba_.bytes(); }
  const ByteData& data() const { return rgba_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // The pixel at column x, row y; both must be inside the picture.
  std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const;

  friend bool operator==(const Image&, const Image&) = default;

 private:
  Image(ByteData rgba, std::uint32_t w, std::uint32_t h) : rgba_(std::move(rgba)), width_(w), height_(h) {}
  ByteData rgba_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace orlix::fw
