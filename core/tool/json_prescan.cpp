#include "core/tool/json_prescan.hpp"

#include <cstring>
#include <optional>

#include "core/base/utf8.hpp"

namespace orlix::tool {
namespace {

// A colon or quote does not end a scalar, so 1"a" is one value.
bool is_scalar_end(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ']' || c == '}';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads \uXXXX at text[i] (i at the backslash).
std::optional<std::uint32_t> read_u_escape(std::string_view text, std::size_t i) {
  // The length test comes first because the reads below reach text[i + 5].
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int h = hex_value(text[i + k]);
    if (h < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint32_t>(h);
  }
  return v;
}

// The decoded UTF-8 length of a JSON string's content, or nothing when the
// content is not a valid JSON string (control byte, bad escape, lone
// surrogate, ill-formed UTF-8).
std::optional<std::uint64_t> decoded_length(std::string_view content) {
  // The caller cuts content at the first unescaped quote, so a bare quote never reaches this loop.
  std::uint64_t n = 0;
  std::size_t i = 0;
  while (i < content.size()) {
    const auto c = static_cast<unsigned char>(content[i]);
    if (c >= 0x20 && c < 0x80 && c != '\\') {
      ++n;
      ++i;
      continue;
    }
    if (c < 0x20) return std::nullopt;
    if (c >= 0x80) {
      const base::utf8::Decoded d = base::utf8::decode_one(content, i);
      if (!d.valid) return std::nullopt;
      n += d.length;
      i += d.length;
      continue;
    }
    // Only a backslash is left at this point, and it needs a byte after it.
    if (i + 1 >= content.size()) return std::nullopt;
    switch (content[i + 1]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        ++n;
        i += 2;
        continue;
      case 'u': break;
      default: return std::nullopt;
    }
    const auto unit = read_u_escape(content, i);
    if (!unit) return std::nullopt;
    i += 6;
    // A low surrogate is legal only as the second half of a pair, which the branch below consumes.
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) return std::nullopt;
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const auto low = read_u_escape(content, i);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
      i += 6;
      // A pair is 12 raw bytes but one code point above U+FFFF, hence 4 bytes in UTF-8.
      n += 4;
    } else {
      n += *unit < 0x80 ? 1 : *unit < 0x800 ? 2 : 3;
    }
  }
  return n;
}

}  // namespace

std::expected<std::uint64_t, ToolError> prescan_tool_json(std::string_view text,
                                                          std::uint64_t max_depth,
                                                          std::uint64_t max_values,
                                                          std::uint64_t max_string_bytes) {
  std::uint64_t depth = 0;
  std::uint64_t values = 0;
  const std::uint64_t max_raw_offset = 6 * max_string_bytes + 2;
  // Increments before comparing, so exactly max_values values pass and the next one fails.
  const auto count_value = [&]() { return ++values <= max_values; };

  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    switch (c) {
      case ' ': case '\t': case '\r': case '\n': case ',': case ':':
        ++i;
        continue;
      case '[': case '{':
        if (++depth > max_depth || !count_value()) return std::unexpected(ToolError::JsonLimit);
        ++i;
        continue;
      case ']': case '}':
        // Without this test the unsigned depth would wrap around.
        if (depth == 0) return std::unexpected(ToolError::Json);
        --depth;
        ++i;
        continue;
      case '"': break;
      default: {
        while (i < text.size() && !is_scalar_end(text[i])) ++i;
        if (!count_value()) return std::unexpected(ToolError::JsonLimit);
        continue;
      }
    }

    // A string: find the closing quote, one not escaped by an odd run of
    // backslashes (each backslash skips the byte after it).
    const std::size_t open = i;
    std::size_t close = std::string_view::npos;
    for (std::size_t from = open + 1; from < text.size();) {
      const void* hit = std::memchr(text.data() + from, '"', text.size() - from);
      if (hit == nullptr) break;
      const auto q = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
      std::size_t run = 0;
      while (q - run > open + 1 && text[q - run - 1] == '\\') ++run;
      // In "a\"" the first quote follows one backslash and is skipped; in "a\\" the quote follows
      // two, which escape each other, so it closes the string.
      if (run % 2 == 0) {
        close = q;
        break;
      }
      from = q + 1;
    }
    // The last content byte's distance from the opening quote bounds the
    // raw length before anything is decoded.
    const std::uint64_t last_content =
        close == std::string_view::npos ? text.size() - 1 - open : close - open - 1;
    // Tested before the missing quote, so an overlong unclosed string is JsonLimit and a shorter
    // one is Json.
    if (last_content > max_raw_offset) return std::unexpected(ToolError::JsonLimit);
    if (close == std::string_view::npos) return std::unexpected(ToolError::Json);
    const auto length = decoded_length(text.substr(open + 1, close - open - 1));
    if (!length) return std::unexpected(ToolError::Json);
    if (*length > max_string_bytes || !count_value()) return std::unexpected(ToolError::JsonLimit);
    i = close + 1;
  }
  if (depth != 0) return std::unexpected(ToolError::Json);
  return values;
}

}  // namespace orlix::tool
