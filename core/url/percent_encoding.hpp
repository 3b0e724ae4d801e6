#pragma once
// Percent-encode sets of the URL grammar and the byte-level encoder.
// Input is UTF-8; every byte at or above 0x80 belongs to every set, so a
// code point outside ASCII is always written as its UTF-8 bytes, each escaped.
//
// Usage:
//   std::string out;
//   append_percent_encoded(out, "a b", EncodeSet::path);    // "a%20b"
//   in_encode_set(EncodeSet::userinfo, ':');                 // true
//
// Pure functions; any thread; no errors.

#include <string>
#include <string_view>

namespace orlix::url {

enum class EncodeSet : unsigned char {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form_urlencoded,
};

bool in_encode_set(EncodeSet set, unsigned char c);

void append_percent_encoded(std::string& out, unsigned char c, EncodeSet set);
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// Writes "%XY" with upper-case hex digits.
void append_percent_escape(std::string& out, unsigned char c);

}  // namespace orlix::url
