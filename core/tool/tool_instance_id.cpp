/*
 * Makes instance ids from random bytes and checks whether a text has the form of one.
 */
#include "core/tool/tool_instance_id.hpp"

#include <array>
#include <cstddef>

#include "platform/random.hpp"

namespace orlix::tool {

base::Result<std::string> new_tool_instance_id() {
  std::array<std::byte, 16> bytes;
  // On failure this returns the error before the uninitialised bytes are read.
  ORLIX_TRY_VOID(platform::fill_random(bytes));
  constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (const std::byte b : bytes) {
    // High half first, zeros kept: byte 0x0a gives "0a", so the length is always 32.
    id += kDigits[std::to_integer<unsigned>(b) >> 4];
    id += kDigits[std::to_integer<unsigned>(b) & 0xF];
  }
  return id;
}

bool is_tool_instance_id(std::string_view text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace orlix::tool
