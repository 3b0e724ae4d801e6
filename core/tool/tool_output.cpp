/*
 * Decides which downloads a tool page may offer, what name to suggest for them and which
 * destination paths are acceptable. Names are repaired: unwanted characters are dropped and a
 * default fills in when nothing usable is left. Paths are never changed, only accepted or refused.
 * Both sides take the extension from the same function, so a suggested name ends as the path check
 * expects.
 */
#include "core/tool/tool_output.hpp"

#include <array>

#include "core/base/utf8.hpp"
#include "core/base/white_space.hpp"

namespace orlix::tool {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_forbidden_name_character(char32_t c) {
  constexpr std::u32string_view kForbidden = U"<>:\"/\\|?*";
  return kForbidden.find(c) != std::u32string_view::npos;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_reserved_device_name(std::string_view name) {
  const std::string lower = ascii_lowercase(name);
  constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  for (const std::string_view reserved : kPlain) {
    if (lower == reserved) return true;
  }
  // The size test comes first, so index 3 exists: "com1" is reserved, "com0" and "com10" are not.
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
         lower[3] <= '9';
}

// Returns a view into the argument, so the text behind it must outlive the result.
std::string_view trim_spaces_and_dots(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '.')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.remove_suffix(1);
  return text;
}

}  // namespace

ToolOutputKind tool_output_kind_from_byte(std::uint8_t value) {
  return value == 0 ? ToolOutputKind::Pdf : ToolOutputKind::Dxf;
}

std::string_view tool_output_extension(ToolOutputKind kind) { return kind == ToolOutputKind::Pdf ? "pdf" : "dxf"; }

ToolOutputFilter tool_output_filter(ToolOutputKind kind) {
  if (kind == ToolOutputKind::Pdf) return {"PDF document (*.pdf)", "*.pdf"};
  return {"DXF drawing (*.dxf)", "*.dxf"};
}

std::optional<ToolOutputKind> classify_tool_download(std::string_view uri, std::string_view origin,
                                                     std::string_view mime_type, std::int64_t announced_size) {
  // Zero and negative sizes stop at the first test, so the cast sees only positive values.
  if (announced_size < 1 || static_cast<std::uint64_t>(announced_size) > kMaxToolOutputBytes) return std::nullopt;
  const std::string prefix = "blob:" + std::string(origin) + "/";
  if (!uri.starts_with(prefix)) return std::nullopt;
  // Without a ";" find gives npos and substr keeps the whole text. "Application/PDF; x=1" ends up
  // as "application/pdf".
  const std::string_view essence = base::trim_white_space(mime_type.substr(0, mime_type.find(';')));
  const std::string lower = ascii_lowercase(essence);
  if (lower == "application/pdf") return ToolOutputKind::Pdf;
  if (lower == "application/dxf" || lower == "image/vnd.dxf") return ToolOutputKind::Dxf;
  return std::nullopt;
}

std::string sanitize_file_name(std::string_view text, std::size_t limit) {
  std::string kept;
  // Counts kept characters, not bytes: 120 two-byte letters fill a limit of 120 with 240 bytes.
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size() && count < limit;) {
    const base::utf8::Decoded d = base::utf8::decode_one(text, at);
    if (d.valid && !is_control(d.code_point) && !is_forbidden_name_character(d.code_point)) {
      kept.append(text.substr(at, d.length));
      ++count;
    }
    // Dropped and malformed input is stepped over as well; the loop relies on a length of at least
    // 1.
    at += d.length;
  }
  return kept;
}

std::string default_tool_output_name(std::string_view suggested_path, ToolOutputKind kind) {
  std::string_view name = suggested_path;
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  // Cuts at the last dot only: "/tmp/beam.v2.pdf" saved as DXF becomes "beam.v2.dxf".
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  const std::string cleaned = sanitize_file_name(name, kToolOutputNameLimit);
  std::string result(trim_spaces_and_dots(cleaned));
  // Tested after cleaning and trimming, because these can expose a reserved name: " con .pdf" is
  // "con" by now.
  if (result.empty() || is_reserved_device_name(result)) result = kDefaultToolOutputName;
  result += '.';
  result += tool_output_extension(kind);
  return result;
}

bool has_bad_path_component(std::string_view path) {
  if (!path.starts_with('/')) return true;
  std::string_view rest = path.substr(1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    // For the last component slash is npos, so the rest of the path is taken. A trailing or
    // doubled slash, or "/" alone, gives an empty component and is refused; that test also has to
    // precede the calls to back().
    const std::string_view component = rest.substr(0, slash);
    if (component.empty() || component == "." || component == ".." || component.back() == ' ' ||
        component.back() == '.') {
      return true;
    }
    if (slash == std::string_view::npos) return false;
    rest.remove_prefix(slash + 1);
  }
}

bool is_tool_output_path(std::string_view path, ToolOutputKind kind) {
  if (path.size() < 2 || path.front() != '/' || !base::utf8::is_valid(path)) return false;
  for (std::size_t at = 0; at < path.size();) {
    // The path has already passed the UTF-8 check, so the valid flag needs no look here.
    const base::utf8::Decoded d = base::utf8::decode_one(path, at);
    if (is_control(d.code_point)) return false;
    at += d.length;
  }
  if (has_bad_path_component(path)) return false;
  const std::string suffix = "." + std::string(tool_output_extension(kind));
  return ascii_lowercase(path).ends_with(suffix);
}

}  // namespace orlix::tool
