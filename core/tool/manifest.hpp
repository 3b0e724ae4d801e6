#pragma once
// The container manifest of a tool file and its strict typed reading.
//
// read_tool_manifest reads one JSON object with exactly the nine manifest
// keys (none missing, extra, repeated or null), `html` with exactly `bytes`
// and `sha256`, and each payload with its five required keys plus the
// optional `compressedBytes` (absent, never null). Integers must be written
// as plain non-negative integers that fit their width; `encoding` must be
// one of the two names. Space, tab, CR and LF may surround the object;
// anything else fails. Every failure is ToolError::Json: the reader's own
// message is dropped. The values' rules (versions, digests, names, sizes)
// are check_tool_manifest's business, not the reader's.
// Pure functions; any thread.
//
// Usage:
//   auto manifest = read_tool_manifest(manifest_text);
//   if (!manifest) return std::unexpected(manifest.error());   // ToolError::Json
//   window_title = manifest->title;

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tool/tool_error.hpp"

namespace orlix::tool {

struct HtmlInventory {
  std::uint64_t bytes = 0;
  std::string sha256{};
  friend bool operator==(const HtmlInventory&, const HtmlInventory&) = default;
};

enum class PayloadEncoding : std::uint8_t { base64, gzip_base64 };

// One named resource of the tool page; the page inventory matches them by name.
struct Payload {
  std::string name{};
  PayloadEncoding encoding = PayloadEncoding::base64;
  std::uint64_t encodedBytes = 0;
  std::uint64_t decodedBytes = 0;
  std::string sha256{};
  std::optional<std::uint64_t> compressedBytes{};
  friend bool operator==(const Payload&, const Payload&) = default;
};

struct Manifest {
  std::string kind{};
  std::uint16_t containerVersion = 0;
  std::string runnerVersion{};
  std::string runnerBuildSha256{};
  std::string engineVersion{};
  std::string schemaVersion{};
  std::string title{};
  HtmlInventory html{};
  std::vector<Payload> payloads{};
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// "base64" or "gzip-base64".
std::string_view payload_encoding_name(PayloadEncoding encoding);

std::expected<Manifest, ToolError> read_tool_manifest(std::string_view text);

}  // namespace orlix::tool
