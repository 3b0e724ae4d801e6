#pragma once
// DesktopSettings: the record kept in desktop.json, read leniently and
// written in one exact form.
//   - parse_desktop_settings takes the object form or the positional array
//     forms ([schema, window, baseUrl], [x, y, width, height, maximized]).
//     Keys it does not know are skipped with their values, whatever those
//     hold. A duplicate key (in the record or the placement), a number out
//     of range or with a fraction, a missing placement number, a byte-order
//     mark, ill-formed UTF-8 or text after the document fails the whole
//     document; the caller then uses DesktopSettings{} (the defaults).
//   - `schema` is carried through unchanged: never compared, never reset.
//   - desktop_settings_json writes two-space indented JSON, keys in the
//     order schema, window, baseUrl (x, y, width, height, maximized inside
//     the placement), absent fields left out, no final line break. It cannot
//     fail: bytes in baseUrl that are not UTF-8 are written as U+FFFD.
// Pure functions; any thread.
//
// Usage:
//   DesktopSettings s = parse_desktop_settings(text).value_or(DesktopSettings{});
//   s.window = WindowPlacement{.x = 10, .y = 20, .width = 1280, .height = 800};
//   std::string text = desktop_settings_json(s);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace orlix::shell {

// Logical pixels: x and y of the outer frame, width and height of the
// client area.
struct WindowPlacement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

struct DesktopSettings {
  std::uint32_t schema = 1;
  std::optional<WindowPlacement> window;
  std::optional<std::string> baseUrl;  // NOLINT(readability-identifier-naming): the file's key
  friend bool operator==(const DesktopSettings&, const DesktopSettings&) = default;
};

// The error's text is for diagnostics only.
base::Result<DesktopSettings> parse_desktop_settings(std::string_view text);

std::string desktop_settings_json(const DesktopSettings& settings);

}  // namespace orlix::shell
