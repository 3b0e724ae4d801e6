/*
 * Splits version text into its parts, writes it back and orders two versions by precedence.
 * parse() cuts the build and then the pre-release off the end before it reads the three numbers,
 * and checks the parts as it goes. compare_precedence() relies on those checks, above all on
 * numeric pre-release identifiers having no leading zeros.
 */
#include "framework/context/package_info.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace orlix::fw {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// A numeric identifier: digits only, no leading zero, fits 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  // The emptiness test is needed because all_digits() is true for empty text.
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Digits that exceed 64 bits, such as 99999999999999999999, make from_chars report an error.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits at the dots and gives nothing if a part is empty or has a foreign character, so "a..b", a
// trailing dot and empty text are refused.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rules) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    const auto part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_ident_char)) return std::nullopt;
    // Pre-release numbers may not have leading zeros; build identifiers may.
    if (numeric_rules && all_digits(part) && part.size() > 1 && part.front() == '0') return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Uses a non-empty result as the sign that a dot is due, which works because parse() lets no empty
// identifier through.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '.';
    out += p;
  }
  return out;
}

}  // namespace

base::Result<SemVer> SemVer::parse(std::string_view text) {
  auto bad = [&] { return base::fail("\"" + std::string(text) + "\" is not a semantic version."); };
  std::string_view rest = text;
  SemVer v;
  // The build goes first because it may itself contain '-': in "1.0.0+a-b" that hyphen must not
  // start a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(rest.substr(plus + 1), false);
    if (!build) return bad();
    v.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  // The first hyphen separates; later ones belong to the identifiers, so "1.0.0-alpha-1" has the
  // single identifier "alpha-1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(rest.substr(dash + 1), true);
    if (!pre) return bad();
    v.pre_release = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return bad();
    auto n = number(rest.substr(0, dot));
    if (!n) return bad();
    *fields[i] = *n;
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + join(pre_release);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();
  const auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    const bool xn = all_digits(x);
    const bool yn = all_digits(y);
    // Comparing lengths first puts "2" before "11", which plain text order would reverse. It also
    // works for numbers too long for 64 bits.
    if (xn && yn) {
      // Equal-length digit strings without leading zeros order as numbers.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier ranks below one with letters or hyphens, so alpha.1 comes before
      // alpha.beta.
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // With all shared identifiers equal, the shorter list ranks lower: alpha comes before alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace orlix::fw
