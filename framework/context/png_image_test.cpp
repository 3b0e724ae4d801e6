/*
 * Tests the PNG codec by round trip and by refusal. One small picture is encoded, decoded from
 * memory and again through a temporary file, and must compare equal both times. The same encoded
 * picture, with its header altered, is the oversized input of the refusal test.
 */
#include "framework/context/png_image.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_folder.hpp"

namespace orlix::fw {
namespace {

// A 3 x 2 picture whose every pixel and channel differs, alpha included.
Image sample() {
  // Pixel i is {i, 40 + i, 200 - i, 255 - 30 * i}, so pixel 0 is {0, 40, 200, 255} and pixel 5 is
  // {5, 45, 195, 105}. Swapped channels, swapped rows or a lost alpha would all break the
  // comparison.
  std::vector<std::uint8_t> rgba;
  for (std::uint8_t i = 0; i < 6; ++i) rgba.insert(rgba.end(), {i, std::uint8_t(40 + i), std::uint8_t(200 - i), std::uint8_t(255 - 30 * i)});
  return *Image::create(ByteData::owned(std::move(rgba)), 3, 2);
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // a test reads it back.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

TEST(PngImage, WhatIsEncodedDecodesToTheSamePixelsFromMemoryAndFromAFile) {
  const Image image = sample();
  auto bytes = encode_png(image);
  ASSERT_TRUE(bytes) << bytes.error().message;
  auto decoded = decode_png(*bytes);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, image);

  testing::TempFolder dir;
  write_file(dir.path() + "/icon.png", *bytes);
  auto read = read_png_file(dir.path() + "/icon.png");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, image);
}

// The size fields of the header, with the chunk's checksum made right again,
// so only the claimed size is wrong.
std::vector<std::uint8_t> with_claimed_size(std::vector<std::uint8_t> png, std::uint32_t side) {
  constexpr std::size_t kIhdrType = 12;  // 8-byte signature, 4-byte length
  // Width (offset 16) and height (offset 20) are big-endian: 8193 becomes 00 00 20 01 in both.
  for (int field = 0; field < 2; ++field)
    for (int b = 0; b < 4; ++b) png[kIhdrType + 4 + 4 * field + b] = std::uint8_t(side >> (24 - 8 * b));
  // A PNG checksum covers the chunk's type and its 13 data bytes but not its length, and sits
  // right after them, at offset 29. Left stale, it could get the file refused for the checksum
  // instead of the size.
  const uLong crc = crc32(0, png.data() + kIhdrType, 4 + 13);
  for (int b = 0; b < 4; ++b) png[kIhdrType + 4 + 13 + b] = std::uint8_t(crc >> (24 - 8 * b));
  return png;
}

TEST(PngImage, WhatCannotBeAnIconIsRefusedWithASentenceNamingTheFile) {
  testing::TempFolder dir;
  const std::string missing = dir.path() + "/missing.png";
  const std::string text = dir.path() + "/text.png";
  const std::string huge = dir.path() + "/huge.png";
  write_file(text, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  write_file(huge, with_claimed_size(*encode_png(sample()), kMaxPngSide + 1));

  // The last path is the folder itself: it exists, yet has no file contents to read.
  for (const std::string& path : {missing, text, huge, dir.path()}) {
    auto read = read_png_file(path);
    ASSERT_FALSE(read) << path;
    EXPECT_NE(read.error().message.find(path), std::string::npos) << read.error().message;
  }
  EXPECT_NE(read_png_file(huge).error().message.find("larger than 8192 pixels"), std::string::npos);
  EXPECT_FALSE(decode_png({}));
}

}  // namespace
}  // namespace orlix::fw
