/*
 * Turns raw host text into a classified host in normal form. parse_host sends bracketed text to
 * parse_ipv6 and opaque text to parse_opaque_host; the rest is percent-decoded, lowercased or
 * mapped by idna_to_ascii, checked for forbidden characters and only then tested for being IPv4.
 * That order lets escaped or full-width digits count as an address. Addresses go through an
 * integer form and are written back, so different spellings of one address give the same text.
 */
#include "core/url/host.hpp"

#include <utility>

#include "core/base/utf8.hpp"
#include "core/url/idna.hpp"
#include "core/url/percent_encoding.hpp"

namespace orlix::url {
namespace {

constexpr char kBadIpv4[] = "The address has an invalid IPv4 host.";
constexpr char kBadIpv6[] = "The address has an invalid IPv6 host.";
constexpr char kForbiddenHost[] = "The address has a host with a character that is not allowed.";
constexpr char kEmptyHost[] = "The address has an empty host.";

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// A '%' seen here has survived decoding: "a%25b" becomes "a%b" and is refused.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must pass a hex digit. Setting bit 0x20 folds case, so 'F' becomes 'f' and gives 15.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Values above 2^32 are clamped to one more than that: every such value is
// out of range for any IPv4 part, which is all the caller needs to know.
constexpr std::uint64_t kTooLarge = (std::uint64_t{1} << 32) + 1;

// The prefix picks the radix: "0x" means 16, another leading zero means 8. A bare "0x" has no
// digits left and counts as 0, while "09" fails because 9 is not octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = -1;
    if (radix == 16 && is_ascii_hex(c)) digit = hex_value(c);
    if (radix == 10 && is_ascii_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Clamping at each step keeps the next multiplication, by 16 at most, far from overflowing 64
    // bits, however long the input is.
    if (value > kTooLarge) value = kTooLarge;
  }
  return value;
}

// Decides whether the host has to be an IPv4 address, judging by the last label alone after
// dropping one trailing dot.
bool ends_in_a_number(std::string_view input) {
  std::string_view last = input;
  if (!last.empty() && last.back() == '.') {
    last.remove_suffix(1);
    // A lone "." has one empty part: that does not end in a number.
    if (last.empty() && input.size() == 1) return false;
  }
  if (const auto dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  // Digits alone are enough, even when they are no valid number: "1.09" must go on to fail as IPv4
  // and not pass as a domain.
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

// Opaque text is neither decoded nor lowercased, and empty input is a valid result of its own
// kind.
base::Result<Host> parse_opaque_host(std::string_view input) {
  for (char c : input)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return base::fail(kForbiddenHost);
  Host host{.kind = input.empty() ? HostKind::empty : HostKind::opaque, .text = {}};
  append_percent_encoded(host.text, input, EncodeSet::c0_control);
  return host;
}

bool needs_idna(std::string_view domain) {
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const auto c = static_cast<unsigned char>(domain[i]);
    if (c >= 0x80) return true;
    // An "xn--" label must be checked as Punycode even when it is all ASCII.
    if ((i == 0 || domain[i - 1] == '.') && domain.size() - i >= 4 &&
        (domain[i] | 0x20) == 'x' && (domain[i + 1] | 0x20) == 'n' && domain[i + 2] == '-' &&
        domain[i + 3] == '-')
      return true;
  }
  return false;
}

}  // namespace

// Accepts one to four parts; the last part fills all the bytes the earlier ones leave over.
base::Result<std::uint32_t> parse_ipv4(std::string_view input) {
  std::string_view parts_text = input;
  if (!parts_text.empty() && parts_text.back() == '.')
    parts_text.remove_suffix(1);
  std::uint64_t numbers[4] = {};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = parts_text.find('.', start);
    const std::string_view part =
        parts_text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Tested before storing, so a fifth part fails here and cannot write past numbers.
    if (count == 4) return base::fail(kBadIpv4);
    const auto n = parse_ipv4_number(part);
    if (!n) return base::fail(kBadIpv4);
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return base::fail(kBadIpv4);
  const std::uint64_t last = numbers[count - 1];
  // The limit is 256 to the power of the bytes left: with two parts the last must be below 2^24,
  // and with one part below 2^32, which a clamped value exceeds.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return base::fail(kBadIpv4);
  std::uint64_t address = last;
  // Earlier parts fill from the top byte down: "1.256" is (1 << 24) + 256, which is 1.0.1.0.
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// Pieces are stored from the left as they are read, with piece as the next free slot. compress
// holds the slot after a "::", or -1 if there was none, and the pieces behind it are moved to the
// end once the input is used up.
base::Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  // Returns -1 past the end, so look-ahead needs no bounds checks and a NUL byte in the input
  // stays distinct from the end.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return base::fail(kBadIpv6);
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return base::fail(kBadIpv6);
    if (at(p) == ':') {
      if (compress != -1) return base::fail(kBadIpv6);
      ++p;
      // The "::" uses up one slot, left zero, so it stands for at least one zero piece. A second
      // "::" would be ambiguous and fails above.
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    // A dot shows that the digits just read were decimal, so p steps back over them and they are
    // read again as IPv4.
    if (at(p) == '.') {
      if (length == 0) return base::fail(kBadIpv6);
      p -= static_cast<std::size_t>(length);
      // The IPv4 tail takes two pieces, so at most six may come before it.
      if (piece > 6) return base::fail(kBadIpv6);
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return base::fail(kBadIpv6);
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return base::fail(kBadIpv6);
        // A digit after a leading zero is refused, so "04" fails here, although parse_ipv4 would
        // read it as octal.
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return base::fail(kBadIpv6);
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return base::fail(kBadIpv6);
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return base::fail(kBadIpv6);
      // The inner loop has consumed the input to its end, so nothing can follow an IPv4 tail.
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return base::fail(kBadIpv6);
    } else if (at(p) != -1) {
      return base::fail(kBadIpv6);
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end, last one first. For "::ffff:102:304" compress
    // is 1 and piece is 4, so three swaps take slots 3, 2 and 1 to 7, 6 and 5, leaving zeros
    // between.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" all eight pieces must be written out.
    return base::fail(kBadIpv6);
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out.push_back('.');
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  // Starting at 1 leaves a single zero uncompressed, and the strict comparison below keeps the
  // first of two equal runs.
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // A preceding piece has already written its colon, so one more completes the "::"; at index
      // 0 both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xF;
      // Leading zero digits are dropped, but the lowest digit is written regardless, so a zero
      // piece prints as "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHexDigits[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

base::Result<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return base::fail(kBadIpv6);
    ORLIX_TRY(const auto address, parse_ipv6(input.substr(1, input.size() - 2)));
    std::string text = "[";
    text += serialize_ipv6(address);
    text.push_back(']');
    return Host{.kind = HostKind::ipv6, .text = std::move(text)};
  }
  // The bracket test comes first, so an IPv6 literal is recognised for opaque hosts too.
  if (is_opaque) return parse_opaque_host(input);

  std::string domain = input.find('%') == std::string_view::npos ? std::string(input)
                                                                  : percent_decode(input);
  std::string ascii;
  if (needs_idna(domain)) {
    if (!base::utf8::is_valid(domain)) domain = base::utf8::to_valid_lossy(domain);
    ORLIX_TRY(ascii, idna_to_ascii(domain));
  } else {
    ascii = std::move(domain);
    for (char& c : ascii)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  // Tested after mapping, because non-empty input can map to nothing, as a lone soft hyphen does.
  if (ascii.empty()) return base::fail(kEmptyHost);
  // Checking the final text also catches what decoding brought in: "a%2Fb" is "a/b" by now.
  for (char c : ascii)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      return base::fail(kForbiddenHost);
  // From here a parse failure is final: "256.1" is an error and does not fall back to being a
  // domain.
  if (ends_in_a_number(ascii)) {
    ORLIX_TRY(const auto address, parse_ipv4(ascii));
    return Host{.kind = HostKind::ipv4, .text = serialize_ipv4(address)};
  }
  return Host{.kind = HostKind::domain, .text = std::move(ascii)};
}

}  // namespace orlix::url
