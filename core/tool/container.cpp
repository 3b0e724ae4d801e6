/*
 * Turns the raw bytes of a tool file into a parsed manifest and a view of its page, or into the
 * code of the first rule they break. The header comes first because its two lengths decide where
 * the manifest ends and the page begins. The manifest is read and checked before the page is
 * touched, since the digest the page must match comes out of it.
 */
#include "core/tool/container.hpp"

#include <cstring>

#include "core/base/sha256.hpp"
#include "core/base/utf8.hpp"
#include "core/tool/json_prescan.hpp"
#include "core/tool/manifest_check.hpp"

namespace orlix::tool {
namespace {

// Starts at the highest byte and shifts down, so the bytes 18 01 at width 2 give 0x0118 = 280.
// There is no bounds check: the caller must already know that at + width bytes exist.
std::uint64_t read_le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = width; i-- > 0;) {
    // Through unsigned char, as a negative char would sign-extend and set the upper bits.
    v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return v;
}

// Pages are mostly ASCII: whole 8-byte words without a high bit are skipped,
// the rest goes through the strict decoder.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      // The mask tests the top bit of every byte, so the machine's byte order does not matter.
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const base::utf8::Decoded d = base::utf8::decode_one(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

}  // namespace

std::expected<ToolContainer, ToolError> read_tool_container(
    std::string_view bytes, std::span<const Compatibility> compatibility) {
  if (bytes.size() > kMaxToolFileBytes) return std::unexpected(ToolError::Size);
  if (bytes.size() < kToolHeaderBytes) return std::unexpected(ToolError::Length);
  if (bytes.substr(0, 8) != kToolMagic) return std::unexpected(ToolError::Magic);
  if (read_le(bytes, 8, 2) != 1) return std::unexpected(ToolError::Version);
  if (read_le(bytes, 10, 2) != 0) return std::unexpected(ToolError::Flags);
  const std::uint64_t m = read_le(bytes, 12, 4);
  const std::uint64_t h = read_le(bytes, 16, 8);
  if (m < 1 || m > kMaxToolManifestBytes || h < 1 || h > kMaxToolPageBytes) {
    return std::unexpected(ToolError::Size);
  }
  // Bounded above, so the sum cannot overflow.
  if (bytes.size() != kToolHeaderBytes + m + h) return std::unexpected(ToolError::Length);

  const std::string_view manifest_text = bytes.substr(kToolHeaderBytes, m);
  const std::string_view page = bytes.substr(kToolHeaderBytes + m);

  const auto counted = prescan_tool_json(manifest_text, 8, 32'768, 4'096);
  if (!counted) return std::unexpected(counted.error());
  auto manifest = read_tool_manifest(manifest_text);
  if (!manifest) return std::unexpected(manifest.error());
  // h is the page length from the header; a manifest that states another one is refused here.
  if (const ToolError verdict = check_tool_manifest(*manifest, h); verdict != ToolError::Accepted) {
    return std::unexpected(verdict);
  }
  if (!is_valid_utf8(page)) return std::unexpected(ToolError::Utf8);
  if (base::to_hex(base::sha256(page)) != manifest->html.sha256) {
    return std::unexpected(ToolError::Hash);
  }
  if (!is_tool_compatible(manifest_compatibility(*manifest), compatibility)) {
    return std::unexpected(ToolError::Unsupported);
  }
  return ToolContainer{std::move(*manifest), page};
}

}  // namespace orlix::tool
