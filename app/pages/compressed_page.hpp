#pragma once
// The program's pages as the build stores them: each Brotli-compressed
// (quality 11) by the page compressor (compress_pages_tool.cpp) into
// generated code, keyed by its path below the page root, with the size it
// decompresses to. program_pages() turns them into the served table.
//
// Usage:
//   for (const CompressedPage& page : compressed_program_pages())
//     decode(page.brotli, page.size);
//
// Constant data; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orlix::app {

struct CompressedPage {
  std::string_view path{};  // "settings.html", "vendor/fonts/files/..."
  std::span<const std::uint8_t> brotli{};
  std::size_t size = 0;  // decompressed
};

// Generated at build time from app/pages/web.
std::span<const CompressedPage> compressed_program_pages();

}  // namespace orlix::app
