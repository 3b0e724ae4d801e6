/*
 * Judges an already parsed manifest with string and integer tests alone, touching no files.
 * check_tool_manifest settles the header fields, then walks the payload list once, passing each
 * entry to payload_holds with a set of names and a byte total that live for that one call. Those
 * two carry the rules that span entries: no repeated name, and a limit on the combined decoded
 * size. The first failing test ends the check.
 */
#include "core/tool/manifest_check.hpp"

#include <string>
#include <unordered_set>

#include "core/base/base64.hpp"

namespace orlix::tool {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_char(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '_' || c == '-' || c == '/' ||
         c == ':';
}

// Looks at the text between separators. After a trailing separator, start equals the size and
// substr yields an empty piece, so "fonts/" is bad, as are "a//b" and "a:/b". Only a whole piece
// of dots counts: "a/..b" passes.
bool has_bad_piece(std::string_view name) {
  std::size_t start = 0;
  while (true) {
    const std::size_t cut = name.find_first_of("/:", start);
    const std::string_view piece =
        name.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    if (piece.empty() || piece == "." || piece == "..") return true;
    if (cut == std::string_view::npos) return false;
    start = cut + 1;
  }
}

// Encoded lengths are padded Base64 of `raw` bytes; raw is bounded by the
// payload limit, so the arithmetic cannot overflow.
bool encoded_length_fits(const Payload& p, std::uint64_t raw) {
  return p.encodedBytes == base::base64_encoded_size(raw);
}

bool payload_holds(const Payload& p, std::unordered_set<std::string_view>& seen,
                   std::uint64_t& total) {
  if (!is_tool_payload_name(p.name) || !seen.insert(p.name).second) return false;
  if (!is_lower_hex_sha256(p.sha256)) return false;
  if (p.decodedBytes > kMaxPayloadBytes || p.encodedBytes > kMaxPayloadBytes) return false;
  // The cap above keeps each addend at 134,217,728 or less and total was within its limit before,
  // so the sum cannot wrap. Four payloads of full size reach the limit exactly; one more decoded
  // byte fails.
  total += p.decodedBytes;
  if (total > kMaxTotalDecodedBytes) return false;
  std::uint64_t raw = 0;
  // raw becomes the count of bytes that went through Base64: the content itself, or its gzip form.
  if (p.encoding == PayloadEncoding::base64) {
    if (p.compressedBytes) return false;
    raw = p.decodedBytes;
  } else {
    if (!p.compressedBytes) return false;
    const std::uint64_t compressed = *p.compressedBytes;
    if (compressed < 1 || compressed > kMaxPayloadBytes) return false;
    // Ten compressed bytes may claim at most 10,000 decoded ones. The product cannot overflow
    // because compressed was capped just above.
    if (p.decodedBytes > kMaxGzipRatio * compressed) return false;
    raw = compressed;
  }
  // Ten raw bytes need exactly 16 encoded ones, padding included.
  return encoded_length_fits(p, raw);
}

}  // namespace

bool is_tool_version_text(std::string_view text) {
  if (text.empty() || text.size() > 128) return false;
  if (!is_ascii_letter(text[0]) && !is_ascii_digit(text[0])) return false;
  for (char c : text) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.' && c != '_') {
      return false;
    }
  }
  return true;
}

bool is_lower_hex_sha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!is_ascii_digit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

bool is_tool_payload_name(std::string_view name) {
  if (name.empty() || name.size() > 160) return false;
  for (char c : name) {
    if (!is_name_char(c)) return false;
  }
  if (name.front() == '/') return false;
  return !has_bad_piece(name);
}

ToolError check_tool_manifest(const Manifest& manifest, std::uint64_t page_length) {
  if (manifest.kind != "orlix-tool" || manifest.containerVersion != 1) return ToolError::Manifest;
  if (!is_tool_version_text(manifest.schemaVersion) ||
      !is_tool_version_text(manifest.runnerVersion) ||
      !is_tool_version_text(manifest.engineVersion)) {
    return ToolError::Manifest;
  }
  if (!is_lower_hex_sha256(manifest.runnerBuildSha256) ||
      !is_lower_hex_sha256(manifest.html.sha256)) {
    return ToolError::Manifest;
  }
  if (manifest.html.bytes != page_length) return ToolError::Manifest;
  // Tested before the walk, so too many payloads report Manifest, and the reserve below stays
  // bounded.
  if (manifest.payloads.size() > kMaxToolPayloads) return ToolError::Manifest;

  // Holds views into the manifest's own name strings, which must stay unchanged during the walk.
  std::unordered_set<std::string_view> seen;
  seen.reserve(manifest.payloads.size());
  std::uint64_t total = 0;
  for (const Payload& p : manifest.payloads) {
    if (!payload_holds(p, seen, total)) return ToolError::Payload;
  }
  return ToolError::Accepted;
}

}  // namespace orlix::tool
