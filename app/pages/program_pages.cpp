#include "app/pages/program_pages.hpp"

#include <brotli/decode.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlix::app {
namespace {

// The licence texts have no extension to take a type from; they are text to
// read, not a download.
std::optional<std::string> own_mime_type(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.find('.') == std::string_view::npos) return "text/plain; charset=utf-8";
  return std::nullopt;
}

}  // namespace

base::Result<fw::EmbeddedPages> decompress_pages(std::span<const CompressedPage> pages) {
  std::vector<fw::EmbeddedPage> table;
  table.reserve(pages.size());
  for (const CompressedPage& page : pages) {
    // The output buffer is exactly the stored size: a page that would decode
    // to more fails for want of room, one that decodes to less is caught
    // below.
    std::vector<std::uint8_t> bytes(page.size);
    std::size_t decoded = bytes.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(page.brotli.size(), page.brotli.data(), &decoded, bytes.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != page.size) {
      return base::fail("The embedded page \"/" + std::string(page.path) +
                        "\" does not decompress to its stored size.");
    }
    table.push_back({.path = std::string(page.path),
                     .bytes = fw::ByteData::owned(std::move(bytes)),
                     .mime_type = own_mime_type(page.path)});
  }
  return fw::EmbeddedPages::create(std::move(table));
}

base::Result<fw::EmbeddedPages> program_pages() { return decompress_pages(compressed_program_pages()); }

}  // namespace orlix::app
