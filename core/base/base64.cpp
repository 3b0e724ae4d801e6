#include "core/base/base64.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/base/error.hpp"
#include "core/base/fresh_memory.hpp"

namespace orlix::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Any character outside the alphabet sets this bit in the combined value of
// a group, so one test per group validates all four characters.
constexpr std::uint32_t kInvalid = 0x01000000;

using DecodeTable = std::array<std::uint32_t, 256>;

constexpr DecodeTable make_decode_table(int shift) {
  DecodeTable table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::uint32_t v = 0; v < 64; ++v) {
    table[static_cast<unsigned char>(kAlphabet[v])] = v << shift;
  }
  return table;
}

constexpr DecodeTable kD0 = make_decode_table(18);
constexpr DecodeTable kD1 = make_decode_table(12);
constexpr DecodeTable kD2 = make_decode_table(6);
constexpr DecodeTable kD3 = make_decode_table(0);

// Two output characters per 12 input bits halves the lookups when encoding.
constexpr std::array<char, 2 * 4096> make_pair_table() {
  std::array<char, 2 * 4096> table{};
  for (std::size_t i = 0; i < 4096; ++i) {
    table[2 * i] = kAlphabet[i >> 6];
    table[2 * i + 1] = kAlphabet[i & 63];
  }
  return table;
}

constexpr std::array<char, 2 * 4096> kPairs = make_pair_table();

// The same pairs as 16-bit words in memory order, so two groups' eight
// characters go out in one 64-bit store.
constexpr std::array<std::uint16_t, 4096> make_pair_words() {
  std::array<std::uint16_t, 4096> table{};
  for (std::size_t i = 0; i < 4096; ++i) {
    const auto first = static_cast<std::uint16_t>(static_cast<unsigned char>(kPairs[2 * i]));
    const auto second = static_cast<std::uint16_t>(static_cast<unsigned char>(kPairs[2 * i + 1]));
    table[i] = std::endian::native == std::endian::little ? static_cast<std::uint16_t>(first | second << 8)
                                                          : static_cast<std::uint16_t>(first << 8 | second);
  }
  return table;
}

constexpr std::array<std::uint16_t, 4096> kPairWords = make_pair_words();

inline std::uint32_t u(const char* p, std::size_t i) { return static_cast<unsigned char>(p[i]); }

// Decodes one group that may be the padded last group. Returns the number
// of bytes written (1 to 3) or 0 when the group is not canonical.
std::size_t decode_last_group(const char* q, char* out) {
  const std::uint32_t full = kD0[u(q, 0)] | kD1[u(q, 1)] | kD2[u(q, 2)] | kD3[u(q, 3)];
  if ((full & kInvalid) == 0) {
    out[0] = static_cast<char>(full >> 16);
    out[1] = static_cast<char>(full >> 8);
    out[2] = static_cast<char>(full);
    return 3;
  }
  if (q[3] != '=') return 0;
  if (q[2] == '=') {
    const std::uint32_t v = kD0[u(q, 0)] | kD1[u(q, 1)];
    // The second character's low four bits would be a partial byte.
    if ((v & kInvalid) != 0 || (v & 0xFFFF) != 0) return 0;
    out[0] = static_cast<char>(v >> 16);
    return 1;
  }
  const std::uint32_t v = kD0[u(q, 0)] | kD1[u(q, 1)] | kD2[u(q, 2)];
  if ((v & kInvalid) != 0 || (v & 0xFF) != 0) return 0;
  out[0] = static_cast<char>(v >> 16);
  out[1] = static_cast<char>(v >> 8);
  return 2;
}

struct BlockResult {
  bool ok;
  bool padded;          // the last group carried padding
  std::size_t written;  // bytes stored into out
};

// Decodes `groups` whole groups; only the last one may carry padding.
BlockResult decode_groups(const char* in, std::size_t groups, char* out) {
  if (groups == 0) return {true, false, 0};
  char* o = out;
  const char* p = in;
  for (std::size_t g = 0; g + 1 < groups; ++g, p += 4, o += 3) {
    const std::uint32_t v = kD0[u(p, 0)] | kD1[u(p, 1)] | kD2[u(p, 2)] | kD3[u(p, 3)];
    if ((v & kInvalid) != 0) return {false, false, 0};
    o[0] = static_cast<char>(v >> 16);
    o[1] = static_cast<char>(v >> 8);
    o[2] = static_cast<char>(v);
  }
  const std::size_t last = decode_last_group(p, o);
  if (last == 0) return {false, false, 0};
  return {true, last != 3, static_cast<std::size_t>(o - out) + last};
}

}  // namespace

namespace {

// Codes n bytes at in into base64_encoded_size(n) characters at out. Each
// group's three bytes are loaded before its four characters are stored, so
// in may be the tail of out's own range (see base64_encode_tail).
void encode(const char* in, std::size_t n, char* o) {
  const std::size_t whole = n / 3 * 3;
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Two groups per step from one 8-byte load (two bytes of it are the
    // next group's, read before anything is stored, so the in-place form
    // still never overwrites a byte it has yet to read).
    for (; i + 8 <= n; i += 6, o += 8) {
      std::uint64_t x;
      std::memcpy(&x, in + i, 8);
      x = std::byteswap(x);
      const auto a = static_cast<std::uint32_t>(x >> 40);
      const auto b = static_cast<std::uint32_t>(x >> 16) & 0xFFFFFF;
      const std::uint64_t chars =
          std::uint64_t{kPairWords[a >> 12]} | std::uint64_t{kPairWords[a & 0xFFF]} << 16 |
          std::uint64_t{kPairWords[b >> 12]} << 32 | std::uint64_t{kPairWords[b & 0xFFF]} << 48;
      std::memcpy(o, &chars, 8);
    }
  }
  for (; i < whole; i += 3, o += 4) {
    const std::uint32_t v = u(in, i) << 16 | u(in, i + 1) << 8 | u(in, i + 2);
    const char* hi = &kPairs[2 * (v >> 12)];
    const char* lo = &kPairs[2 * (v & 0xFFF)];
    o[0] = hi[0];
    o[1] = hi[1];
    o[2] = lo[0];
    o[3] = lo[1];
  }
  const std::size_t rest = n - whole;
  if (rest == 1) {
    const std::uint32_t v = u(in, whole) << 16;
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = '=';
    o[3] = '=';
  } else if (rest == 2) {
    const std::uint32_t v = u(in, whole) << 16 | u(in, whole + 1) << 8;
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = '=';
  }
}

// The decoded bytes of text written over out; false when not canonical.
bool decode_over(std::string_view text, std::string& out) {
  if (text.size() % 4 != 0) {
    out.clear();
    return false;
  }
  const std::size_t groups = text.size() / 4;
  bool ok = true;
  const bool fresh = out.capacity() < groups * 3;
  out.resize_and_overwrite(groups * 3, [&](char* p, std::size_t) {
    if (fresh) prepare_fresh_memory(p, groups * 3);
    const BlockResult r = decode_groups(text.data(), groups, p);
    ok = r.ok;
    return r.ok ? r.written : 0;
  });
  return ok;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_encode_into(bytes, out);
  return out;
}

void base64_encode_into(std::string_view bytes, std::string& out) {
  const std::size_t size = base64_encoded_size(bytes.size());
  // A buffer too small is replaced by a fresh one, whose pages would each
  // fault as the coding first writes them: readied in advance, a few do.
  const bool fresh = out.capacity() < size;
  // The size the callback is handed is not used: libstdc++ 12 passes the
  // grown capacity there, which can be more than was asked for.
  out.resize_and_overwrite(size, [&](char* p, std::size_t) {
    if (fresh) prepare_fresh_memory(p, size);
    encode(bytes.data(), bytes.size(), p);
    return size;
  });
}

void base64_encode_tail(std::span<char> text, std::size_t n) {
  ORLIX_ASSERT(text.size() == base64_encoded_size(n));
  // Group k is stored at [4k, 4k + 4) and the next group to load starts at
  // size - n + 3(k + 1), which is never below 4k + 4.
  encode(text.data() + (text.size() - n), n, text.data());
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  if (!decode_over(text, out)) return std::nullopt;
  return out;
}

bool base64_decode_into(std::string_view text, std::string& out) { return decode_over(text, out); }

bool Base64Decoder::feed(std::string_view chunk, std::string& out) {
  if (failed_) return false;
  if (chunk.empty()) return true;
  // Padding ends the text: a canonical encoding has nothing after it.
  if (ended_) {
    failed_ = true;
    return false;
  }
  const std::size_t start = out.size();
  const std::size_t fill = std::min(chunk.size(), (4 - carry_size_) % 4);
  std::size_t groups = (chunk.size() - fill) / 4;
  const std::size_t first_group = carry_size_ > 0 && carry_size_ + fill == 4 ? 1 : 0;
  out.resize(start + (groups + first_group) * 3);

  std::size_t written = 0;
  bool padded = false;
  std::size_t pos = 0;
  if (carry_size_ > 0) {
    for (; pos < fill; ++pos) carry_[carry_size_++] = chunk[pos];
    if (carry_size_ == 4) {
      const BlockResult r = decode_groups(carry_, 1, out.data() + start);
      // A padded group followed by more input in this same chunk is not canonical.
      if (!r.ok || (r.padded && pos < chunk.size())) {
        failed_ = true;
        out.resize(start);
        return false;
      }
      written += r.written;
      padded = r.padded;
      carry_size_ = 0;
    }
  }
  if (carry_size_ == 0 && groups > 0) {
    const BlockResult r = decode_groups(chunk.data() + pos, groups, out.data() + start + written);
    pos += groups * 4;
    if (!r.ok || (r.padded && pos < chunk.size())) {
      failed_ = true;
      out.resize(start);
      return false;
    }
    written += r.written;
    padded = r.padded;
  }
  for (; pos < chunk.size(); ++pos) carry_[carry_size_++] = chunk[pos];
  out.resize(start + written);
  ended_ = padded;
  return true;
}

bool Base64Decoder::finish() const { return !failed_ && carry_size_ == 0; }

}  // namespace orlix::base
