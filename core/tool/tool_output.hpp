#pragma once
// Tool outputs: what a tool page may download (a PDF or a DXF, offered as a
// blob of the tool's own origin), the name suggested for it, and the
// destination paths it may be written to.
//
//   classify_tool_download(uri, origin, mime, announced size): a kind, or
//     nothing (refused). The size must be 1 to 134,217,728 bytes, the URI
//     "blob:" + origin + "/..."; the MIME type is cut at its first ";",
//     trimmed of white space and lower-cased (ASCII): "application/pdf" is
//     a PDF, "application/dxf" and "image/vnd.dxf" are DXF.
//   default_tool_output_name(suggested, kind): the last path component
//     ("/" or "\") without its extension, cleaned by sanitize_file_name
//     (at most 120 characters), trimmed of spaces and dots; an empty or
//     reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case)
//     becomes "Orlix calculation"; then "." and the kind's extension.
//   sanitize_file_name(text, limit): keeps characters that are not control
//     characters (U+0000-U+001F, U+007F-U+009F), not one of < > : " / \ | ?
//     * and are well-formed UTF-8, up to `limit` kept characters.
//   is_tool_output_path(path, kind), the POSIX form: valid UTF-8, no
//     control character, absolute ("/" first), "/" separators, every
//     component non-empty, not "." or "..", not ending in a space or a dot
//     (has_bad_path_component), and ending (ASCII case ignored) in ".pdf"
//     for a PDF or ".dxf" for a DXF.
// Pure functions; any thread.
//
// Usage:
//   auto kind = classify_tool_download(uri, origin, mime, size);
//   if (!kind) return;                                    // stays cancelled
//   std::string name = default_tool_output_name(suggested, *kind);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlix::tool {

enum class ToolOutputKind : std::uint8_t { Pdf = 0, Dxf = 1 };

inline constexpr std::uint64_t kMaxToolOutputBytes = 134'217'728;
inline constexpr std::size_t kToolOutputNameLimit = 120;
inline constexpr std::string_view kDefaultToolOutputName = "Orlix calculation";
inline constexpr std::string_view kToolOutputTitle = "Orlix tool output";
inline constexpr std::string_view kToolOutputFailed =
    "The tool output could not be saved. Choose Download again and select a local PDF or DXF destination.";
inline constexpr std::string_view kToolSaveDialogTitle = "Save Orlix tool output";

// The kind of an output passed as one byte: 0 is a PDF, anything else DXF.
ToolOutputKind tool_output_kind_from_byte(std::uint8_t value);
std::string_view tool_output_extension(ToolOutputKind kind);  // "pdf", "dxf"

// The Save dialog's filter for the kind.
struct ToolOutputFilter {
  std::string_view display;  // "PDF document (*.pdf)"
  std::string_view pattern;  // "*.pdf"
};
ToolOutputFilter tool_output_filter(ToolOutputKind kind);

std::optional<ToolOutputKind> classify_tool_download(std::string_view uri, std::string_view origin,
                                                     std::string_view mime_type, std::int64_t announced_size);

std::string sanitize_file_name(std::string_view text, std::size_t limit);
std::string default_tool_output_name(std::string_view suggested_path, ToolOutputKind kind);

bool has_bad_path_component(std::string_view path);
bool is_tool_output_path(std::string_view path, ToolOutputKind kind);

}  // namespace orlix::tool
