#include "core/html/named_references.hpp"

#include <algorithm>
#include <array>

namespace orlix::html {
namespace {

constexpr NamedReference kTable[] = {
#include "core/html/named_references_table.inc"
};

// The byte at `depth`, with names too short to have one sorting first.
int byte_at(std::string_view name, std::size_t depth) {
  return depth < name.size() ? static_cast<unsigned char>(name[depth]) : -1;
}

struct Range {
  const NamedReference* lo;
  const NamedReference* hi;
};

// Names by first byte, so a lookup starts from a few dozen names.
const std::array<Range, 128>& first_byte_ranges() {
  static const std::array<Range, 128> ranges = [] {
    std::array<Range, 128> r{};
    for (auto& e : r) e = {std::end(kTable), std::end(kTable)};
    for (const NamedReference* p = std::begin(kTable); p != std::end(kTable); ++p) {
      Range& e = r[static_cast<unsigned char>(p->name[0])];
      if (e.lo == std::end(kTable)) e.lo = p;
      e.hi = p + 1;
    }
    return r;
  }();
  return ranges;
}

}  // namespace

std::span<const NamedReference> named_references() { return kTable; }

NamedReferenceMatch match_named_reference(std::string_view text, bool more_may_follow) {
  // [lo, hi) holds the names that begin with text[0, depth); they are
  // contiguous because the table is sorted, so each byte narrows it by two
  // binary searches.
  const NamedReference* lo = std::begin(kTable);
  const NamedReference* hi = std::end(kTable);
  NamedReferenceMatch best;
  std::size_t depth = 0;
  if (!text.empty()) {
    const auto first = static_cast<unsigned char>(text[0]);
    if (first >= 128) return best;
    lo = first_byte_ranges()[first].lo;
    hi = first_byte_ranges()[first].hi;
    if (lo == hi) return best;
    if (lo->name.size() == 1) best = {.length = 1, .ref = lo};
    depth = 1;
  }
  for (;; ++depth) {
    if (depth == text.size()) {
      // A name strictly longer than the text could still match.
      const bool longer_possible = lo != hi && !(lo + 1 == hi && lo->name.size() == depth);
      if (more_may_follow && longer_possible) return {.need_more = true};
      return best;
    }
    const int b = static_cast<unsigned char>(text[depth]);
    lo = std::lower_bound(
        lo, hi, b, [depth](const NamedReference& r, int v) { return byte_at(r.name, depth) < v; });
    hi = std::upper_bound(
        lo, hi, b, [depth](int v, const NamedReference& r) { return v < byte_at(r.name, depth); });
    if (lo == hi) return best;
    // The shortest name in range sorts first; it matches when it ends here.
    if (lo->name.size() == depth + 1) best = {.length = depth + 1, .ref = lo};
  }
}

}  // namespace orlix::html
