// The strict JSON reader on hostile text, with every limit set: whatever it
// accepts must serialise to text it accepts again, as the same value (member
// order included) and within the same limits.
//
// Input layout: byte 0 picks the limits, the rest is the text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/base/strict_json.hpp"

namespace {

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "strict json fuzzer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const orlix::base::JsonLimits limits{
      .max_depth = 1 + (mode & 0x0F),
      .max_values = 8 + 16 * static_cast<std::size_t>((mode >> 4) & 0x07),
      .max_string_bytes = (mode & 0x80) != 0 ? 8 : 256,
  };
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto first = orlix::base::parse_strict_json(text, limits);
  if (!first) {
    require(first.error().offset <= text.size(), "error offset beyond the text");
    return 0;
  }
  const std::string written = first->dump();
  const auto second = orlix::base::parse_strict_json(written, limits);
  require(second.has_value(), "a value it accepted does not read back");
  require(*second == *first, "a value reads back different");
  require(second->dump() == written, "writing is not stable");
  return 0;
}
