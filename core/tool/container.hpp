#pragma once
// Reads a standalone tool file (.orlixtool): a 24-byte header, a JSON
// manifest and one UTF-8 HTML page. Every byte is outside input. The checks
// run in a fixed order and the first failure is the answer:
//   1. more than kMaxToolFileBytes -> Size; fewer than 24 -> Length;
//   2. magic "ORLIXTOO" -> Magic; version 1 -> Version; flags 0 -> Flags;
//   3. manifest length 1..262,144 and page length 1..134,217,728 -> Size;
//   4. exactly 24 + m + h bytes -> Length;
//   5. prescan_tool_json(manifest, 8, 32,768, 4,096) -> Json / JsonLimit;
//   6. read_tool_manifest -> Json;
//   7. check_tool_manifest -> Manifest / Payload;
//   8. page valid UTF-8 -> Utf8;
//   9. page SHA-256 equals html.sha256 -> Hash;
//  10. a compatibility row equals the manifest's five values -> Unsupported.
// Header integers are little-endian. The page is validated and hashed in
// place; the returned page text is a view into `bytes`, which must outlive
// it. Nothing is kept or logged.
// Pure function; any thread.
//
// Usage:
//   auto tool = read_tool_container(file_bytes, rows);
//   if (!tool) return show(tool_error_text(tool.error()));
//   set_title(tool->manifest.title);

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "core/tool/compatibility.hpp"
#include "core/tool/manifest.hpp"
#include "core/tool/tool_error.hpp"

namespace orlix::tool {

inline constexpr std::uint64_t kToolHeaderBytes = 24;
inline constexpr std::uint64_t kMaxToolManifestBytes = 262'144;
inline constexpr std::uint64_t kMaxToolPageBytes = 134'217'728;
inline constexpr std::uint64_t kMaxToolFileBytes =
    kToolHeaderBytes + kMaxToolManifestBytes + kMaxToolPageBytes;  // 134,479,896
inline constexpr std::string_view kToolMagic = "ORLIXTOO";

struct ToolContainer {
  Manifest manifest;
  std::string_view page;
};

std::expected<ToolContainer, ToolError> read_tool_container(
    std::string_view bytes, std::span<const Compatibility> compatibility);

}  // namespace orlix::tool
