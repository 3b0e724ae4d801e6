#pragma once
// PNG files as Images (libpng's simplified API): a program's icons ship as
// PNG files beside it and are decoded when a window or tray needs them.
// Decoding accepts any PNG libpng reads (palette, grey, 16-bit, with or
// without alpha) and converts it to 8-bit RGBA; encoding writes 8-bit RGBA.
//
// Usage:
//   ORLIX_TRY(fw::Image icon, fw::read_png_file(folder + "/icons/tray-16.png"));
//   ORLIX_TRY(auto bytes, fw::encode_png(icon));      // a build tool's output
//
// Any thread. Errors: one sentence naming the file (or "The image") and what
// failed: the file cannot be read or is larger than kMaxPngFileBytes, the
// bytes are not a PNG libpng can decode, or the picture is wider or higher
// than kMaxPngSide.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "framework/context/image.hpp"

namespace orlix::fw {

// Icons are small; anything past this is not one of ours.
inline constexpr std::size_t kMaxPngFileBytes = 16 * 1024 * 1024;
inline constexpr std::uint32_t kMaxPngSide = 8192;

base::Result<Image> decode_png(std::span<const std::uint8_t> bytes);
base::Result<std::vector<std::uint8_t>> encode_png(const Image& image);

// Reads the file (close-on-exec, at most kMaxPngFileBytes) and decodes it.
base::Result<Image> read_png_file(const std::string& path);

}  // namespace orlix::fw
