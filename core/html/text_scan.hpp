#pragma once
// Finds how far a run of plain text reaches, a machine word at a time, so
// that long script data and RAWTEXT (where Base64 payloads live) are not
// walked code point by code point.
//
// Plain text is what a text state would copy through unchanged: printable
// ASCII other than the caller's stop bytes, tab, LF, FF, and complete UTF-8
// sequences of code points that are neither controls nor noncharacters.
// Everything else (NUL, CR, controls, invalid or cut UTF-8) ends the run and
// is left to the code-point-at-a-time path.
//
// Usage:
//   std::size_t end = html::scan_text(input, pos, '<', '&', '<');
//   emit(input.substr(pos, end - pos));
//
// Pure functions; any thread.

#include <cstddef>
#include <string_view>

namespace orlix::html {

// A control other than ASCII white space and NUL: an input-stream error.
constexpr bool is_control_in_input(char32_t c) {
  return (c >= 0x01 && c <= 0x1F && c != '\t' && c != '\n' && c != '\f' && c != '\r') ||
         (c >= 0x7F && c <= 0x9F);
}

constexpr bool is_noncharacter(char32_t c) {
  return (c >= 0xFDD0 && c <= 0xFDEF) || ((c & 0xFFFE) == 0xFFFE && c <= 0x10FFFF);
}

// The end of the plain-text run starting at `pos`; `pos` when there is none.
// Stop bytes are printable ASCII, or NUL for "none" (NUL ends a run anyway).
std::size_t scan_text(std::string_view in, std::size_t pos, char stop1, char stop2, char stop3);

}  // namespace orlix::html
