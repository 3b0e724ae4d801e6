#pragma once
// Texts handed to interfaces that end a string at its first NUL (message
// boxes, C string APIs) lose every U+0000 first, so no part of a message is
// cut off silently.
// Pure function; any thread.
//
// Usage:
//   show_message(strip_nul_characters(error_text));
//   strip_nul_characters(std::string("a\0b", 3));   // "ab"

#include <string>
#include <string_view>

namespace orlix::shell {

// The text without U+0000; every other byte stays, in order. A NUL byte is
// never part of another UTF-8 sequence, so removing bytes is enough.
std::string strip_nul_characters(std::string_view text);

}  // namespace orlix::shell
