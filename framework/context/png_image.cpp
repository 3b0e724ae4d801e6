/*
 * Converts between PNG data and RGBA images with libpng's simplified API. Both ways of reading end
 * in decode(), which reads the header, checks the dimensions, and then allocates and fills the
 * pixel buffer. Encoding runs the writer twice, once for the size and once for the bytes.
 * ImageState holds the libpng state for one conversion and releases it on return.
 */
#include "framework/context/png_image.hpp"

#include <fcntl.h>

#include <png.h>

#include <cerrno>
#include <cstring>

#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::fw {
namespace {

// Frees libpng's decoder or encoder state however the caller leaves.
struct ImageState {
  png_image image;
  ImageState() {
    // libpng expects the structure zeroed with its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~ImageState() { png_image_free(&image); }
  // A copy would share libpng's internal pointer, and both destructors would free it.
  ImageState(const ImageState&) = delete;
  ImageState& operator=(const ImageState&) = delete;
  std::string message() const { return image.message[0] != '\0' ? image.message : "unknown error"; }
};

// The text in what opens the error messages: a file path, or "The image" for bytes in memory.
base::Result<Image> decode(std::span<const std::uint8_t> bytes, const std::string& what) {
  ImageState state;
  auto refused = [&] { return base::fail(what + " is not a PNG that can be read (" + state.message() + ")."); };
  if (png_image_begin_read_from_memory(&state.image, bytes.data(), bytes.size()) == 0) return refused();
  // The header alone can claim a picture far larger than its file.
  if (state.image.width > kMaxPngSide || state.image.height > kMaxPngSide) {
    return base::fail(what + " is larger than " + std::to_string(kMaxPngSide) + " pixels a side.");
  }
  // Set between the two read calls, since it decides both the buffer size computed next and the
  // layout libpng converts to, whatever the file's own colour type.
  state.image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(state.image));
  // A row stride of 0 means rows without gaps, the layout Image::create() expects. No background
  // colour is needed because the alpha channel is kept.
  if (png_image_finish_read(&state.image, nullptr, pixels.data(), 0, nullptr) == 0) return refused();
  return Image::create(ByteData::owned(std::move(pixels)), state.image.width, state.image.height);
}

}  // namespace

base::Result<Image> decode_png(std::span<const std::uint8_t> bytes) { return decode(bytes, "The image"); }

base::Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
  ImageState state;
  state.image.width = image.width();
  state.image.height = image.height();
  state.image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  if (png_image_write_to_memory(&state.image, nullptr, &size, 0, image.rgba().data(), 0, nullptr) == 0) {
    return base::fail("The image cannot be written as PNG: " + state.message() + ".");
  }
  std::vector<std::uint8_t> bytes(size);
  // Here size goes in as the buffer's capacity and comes back as the number of bytes written, to
  // which the vector is then trimmed.
  if (png_image_write_to_memory(&state.image, bytes.data(), &size, 0, image.rgba().data(), 0, nullptr) == 0) {
    return base::fail("The image cannot be written as PNG: " + state.message() + ".");
  }
  bytes.resize(size);
  return bytes;
}

base::Result<Image> read_png_file(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(platform::from_errno(errno, "cannot open " + path));
  // Limits the read to kMaxPngFileBytes; the check on the picture's sides follows separately in
  // decode().
  auto text = platform::read_to_end(fd.get(), kMaxPngFileBytes);
  if (!text) return std::unexpected(platform::from_errno(text.error().code, "cannot read " + path));
  return decode(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()), path);
}

}  // namespace orlix::fw
