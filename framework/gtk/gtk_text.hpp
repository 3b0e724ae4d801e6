#pragma once
// Text handed to GTK must be UTF-8; text from files, argv or a peer may not
// be. valid_utf8() repairs it (invalid bytes become U+FFFD) instead of
// letting GTK warn and drop it.
//
// Usage:
//   gtk_window_set_title(window, valid_utf8(title).c_str());
//
// Any thread.

#include <glib.h>

#include <string>
#include <string_view>

namespace orlix::fw::gtk {

inline std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    // Embedded NULs would cut the text short in every C string API below.
    std::string out(text);
    std::erase(out, '\0');
    return out;
  }
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

}  // namespace orlix::fw::gtk
