/*
 * Ties a byte buffer to its width and height when an image is made, so that pixel() can compute
 * offsets from them.
 */
#include "framework/context/image.hpp"

namespace orlix::fw {

base::Result<Image> Image::create(ByteData rgba, std::uint32_t width, std::uint32_t height) {
  // Must come before the size check, which an empty buffer with a zero side would pass.
  if (width == 0 || height == 0) return base::fail("An image has no pixels.");
  const std::uint64_t want = std::uint64_t{width} * height * 4;
  if (rgba.size() != want)
    return base::fail("An image of " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels needs " + std::to_string(want) + " bytes, not " +
                      std::to_string(rgba.size()) + ".");
  return Image(std::move(rgba), width, height);
}

std::array<std::uint8_t, 4> Image::pixel(std::uint32_t x, std::uint32_t y) const {
  ORLIX_ASSERT(x < width_ && y < height_);
  const auto bytes = rgba();
  // Rows follow each other without padding: in a picture 2 wide, column 1 of row 1 starts at (1 *
  // 2 + 1) * 4 = 12.
  const std::size_t at = (std::size_t{y} * width_ + x) * 4;
  return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

}  // namespace orlix::fw
