/*
 * Checks names byte by byte against one allowed set; event names and labels differ only in the
 * error text.
 */
#include "framework/event/event_name.hpp"

#include <string>

namespace orlix::fw {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Explicit ranges keep the locale out of it, and bytes from 0x80 up fail whether char is
    // signed or not.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

base::Result<void> check_event_name(std::string_view name) {
  if (!is_valid_event_name(name)) return base::fail(std::string(kInvalidEventName));
  return {};
}

base::Result<void> check_label(std::string_view label) {
  if (!is_valid_event_name(label)) return base::fail(std::string(kInvalidLabel));
  return {};
}

}  // namespace orlix::fw
