/*
 * Decodes, checks and writes UTF-8. The readers walk the input with decode_one, which judges one
 * sequence and says how many bytes to step over, so validity and lossy decoding cannot disagree
 * about where a sequence ends. The writers go through append, which picks the byte length from the
 * code point.
 */
#include "core/base/utf8.hpp"

namespace orlix::base::utf8 {

Decoded decode_one(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t needed = 0;
  char32_t cp = 0;
  // The first continuation byte has a narrower range for some leads: that is
  // what rules out overlongs, surrogates and values above U+10FFFF.
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    needed = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    needed = 3;
    cp = lead & 0x07;
  } else {
    // Continuation bytes, 0xC0, 0xC1 and 0xF5 upwards cannot start a sequence. The length of 1
    // keeps the callers' loops moving.
    return {kReplacement, 1, false};
  }

  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < needed; ++k, ++i) {
    if (i >= s.size()) return {kReplacement, i - pos, false};
    const unsigned char b = byte(i);
    // The length counts the bytes accepted so far and leaves out the one that failed: F0 9F 98 7A
    // returns 3, and the 7A is decoded next as a plain z.
    if (b < lower || b > upper) return {kReplacement, i - pos, false};
    // The narrowed range holds for the first continuation byte only, so the full range comes back
    // for the rest.
    lower = 0x80;
    upper = 0xBF;
    // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, needed + 1, true};
}

bool is_valid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII runs are the common case; skip them without decoding.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode_one(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::u32string decode_lossy(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode_one(s, i);
    out.push_back(d.code_point);
    i += d.length;
  }
  return out;
}

std::string to_valid_lossy(std::string_view s) {
  if (is_valid(s)) return std::string(s);
  std::string out;
  // A single bad byte becomes the three bytes of U+FFFD, so the result can be longer than the
  // input. The extra 8 covers four such bytes, and the string grows by itself beyond that.
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode_one(s, i);
    if (d.valid) {
      out.append(s.substr(i, d.length));
    } else {
      append(out, kReplacement);
    }
    i += d.length;
  }
  return out;
}

void append(std::string& out, char32_t cp) {
  // The replacement comes before the length is chosen, so U+FFFD takes the ordinary three-byte
  // branch.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode(std::u32string_view code_points) {
  std::string out;
  // Only a starting size, exact for ASCII; other code points take two to four bytes each.
  out.reserve(code_points.size());
  for (char32_t cp : code_points) append(out, cp);
  return out;
}

}  // namespace orlix::base::utf8
