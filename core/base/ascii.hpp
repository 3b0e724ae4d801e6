#pragma once
// ASCII letter case, for the names and schemes that compare without regard
// to it ("ORLIX:", ".OrlixTool", "NO_PROXY" hosts). Only A-Z and a-z change;
// every other byte, UTF-8 included, is left as it is, so these never damage
// text they do not understand.
// Pure functions; any thread.
//
// Usage:
//   if (equals_ignoring_ascii_case(extension, "orlixtool")) ...;
//   if (starts_with_ignoring_ascii_case(argument, "orlix:")) ...;
//   std::string host = to_ascii_lower("Example.COM");   // "example.com"

#include <string>
#include <string_view>

namespace orlix::base {

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string to_ascii_lower(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

}  // namespace orlix::base
