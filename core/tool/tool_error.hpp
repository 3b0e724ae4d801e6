#pragma once
// The verdict on a tool file: one code per refusal, and the sentence the
// viewer's error page shows for it. Codes are one byte, 0 to 11, in the
// order the checks run; Accepted (255) is the answer of an operation that
// found nothing to refuse. The texts are fixed product wording.
// Pure functions; any thread.
//
// Usage:
//   ToolError verdict = inventory_tool_html(container);
//   if (verdict != ToolError::Accepted) {
//     show_error_page(tool_error_text(verdict));   // e.g. "This is not a Orlix tool file."
//     log_line(tool_error_name(verdict));          // "Magic"
//   }

#include <cstdint>
#include <string_view>

namespace orlix::tool {

enum class ToolError : std::uint8_t {
  Size = 0,
  Magic = 1,
  Version = 2,
  Flags = 3,
  Length = 4,
  Utf8 = 5,
  Json = 6,
  JsonLimit = 7,
  Manifest = 8,
  Hash = 9,
  Unsupported = 10,
  Payload = 11,
  Accepted = 255,
};

// The display text of codes 0 to 11; Accepted (and any other value) has
// none and gives an empty view.
std::string_view tool_error_text(ToolError code);

// The enumerator name ("JsonLimit") for diagnostics.
std::string_view tool_error_name(ToolError code);

}  // namespace orlix::tool
