/*
 * Decides byte by byte what a URL component must escape, and writes or undoes the escapes. A table
 * built at compile time keeps one bit per EncodeSet value for each byte, and the encoders ask only
 * that table. They append to the caller's string without clearing it, so a component can be built
 * from several calls. Decoding knows nothing of the sets and makes a single pass.
 */
#include "core/url/percent_encoding.hpp"

#include <array>
#include <cstdint>

#include "core/url/url.hpp"

namespace orlix::url {
namespace {

constexpr int kSetCount = 8;

// One bit per set for each byte: the sets nest, so each table row is built
// from the row of the set it extends.
constexpr std::array<std::uint8_t, 256> build_table() {
  std::array<std::uint8_t, 256> t{};
  auto add = [&](int set, unsigned char c) { t[c] |= static_cast<std::uint8_t>(1u << set); };
  auto extend = [&](int set, int from, std::string_view extra) {
    for (int c = 0; c < 256; ++c)
      if (t[c] & (1u << from)) add(set, static_cast<unsigned char>(c));
    for (char c : extra) add(set, static_cast<unsigned char>(c));
  };
  for (int c = 0; c < 256; ++c)
    if (c < 0x20 || c > 0x7E) add(0, static_cast<unsigned char>(c));
  // Order matters: extend copies the row as it stands, so a set must be complete before another
  // grows from it. Sets 3 and 4 both grow from 2, so the apostrophe of set 3 does not reach 4, 5
  // or 6.
  extend(1, 0, " \"<>`");
  extend(2, 0, " \"#<>");
  extend(3, 2, "'");
  extend(4, 2, "?^`{}");
  extend(5, 4, "/:;=@[\\]|");
  extend(6, 5, "$%&+,");
  extend(7, 6, "!'()~");
  return t;
}

constexpr std::array<std::uint8_t, 256> kTable = build_table();
// All eight bits of the element type are taken, so a ninth set needs a wider type too.
static_assert(static_cast<int>(EncodeSet::form_urlencoded) + 1 == kSetCount);

constexpr char kHex[] = "0123456789ABCDEF";

// The digit value of c, or -1 when c is not a hex digit.
int hex_digit_or_minus_one(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(EncodeSet set, unsigned char c) {
  return (kTable[c] >> static_cast<int>(set)) & 1u;
}

void append_percent_escape(std::string& out, unsigned char c) {
  const char esc[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
  out.append(esc, 3);
}

void append_percent_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (in_encode_set(set, c))
    append_percent_escape(out, c);
  else
    out.push_back(static_cast<char>(c));
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  const auto bit = static_cast<std::uint8_t>(1u << static_cast<int>(set));
  std::size_t run = 0;
  // Copy unescaped runs in one go: most components need no escaping at all.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (kTable[c] & bit) {
      // With "a b" and the path set, i = 1 flushes "a", writes "%20" and sets run to 2; the append
      // after the loop adds "b".
      out.append(bytes.data() + run, i - run);
      append_percent_escape(out, c);
      run = i + 1;
    }
  }
  out.append(bytes.data() + run, bytes.size() - run);
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size()) {
      const int hi = hex_digit_or_minus_one(input[i + 1]);
      const int lo = hex_digit_or_minus_one(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(input[i]);
  }
  return out;
}

}  // namespace orlix::url
