#pragma once
// The value rules of a container manifest, checked after the typed reading
// and in a fixed order so that a file with several faults always reports
// the same code: the header fields and versions first (Manifest), then each
// payload in list order (Payload). Also the small text rules the page
// inventory and the compatibility table share.
// Pure functions; any thread.
//
// Usage:
//   ToolError verdict = check_tool_manifest(manifest, page_length);
//   if (verdict != ToolError::Accepted) return std::unexpected(verdict);
//   bool ok = is_tool_payload_name("fonts/x.woff2");   // true

#include <cstdint>
#include <string_view>

#include "core/tool/manifest.hpp"
#include "core/tool/tool_error.hpp"

namespace orlix::tool {

inline constexpr std::uint64_t kMaxToolPayloads = 2'048;
inline constexpr std::uint64_t kMaxPayloadBytes = 134'217'728;
inline constexpr std::uint64_t kMaxTotalDecodedBytes = 536'870'912;
inline constexpr std::uint64_t kMaxGzipRatio = 1'000;

// 1 to 128 bytes of ASCII letters, digits, '+', '-', '.', '_'; the first a
// letter or a digit.
bool is_tool_version_text(std::string_view text);

// 64 lowercase hexadecimal digits.
bool is_lower_hex_sha256(std::string_view text);

// 1 to 160 bytes of ASCII letters, digits, '.', '_', '-', '/', ':'; not
// starting with '/'; no piece between separators ('/' and ':') empty, "."
// or "..".
bool is_tool_payload_name(std::string_view name);

// Accepted, Manifest or Payload.
ToolError check_tool_manifest(const Manifest& manifest, std::uint64_t page_length);

}  // namespace orlix::tool
