// Runs the owner.pid reader of the profile sweep on hostile bytes. The
// sweep removes a folder only on what this reader accepts, so it must
// accept exactly an optional "+" and then decimal digits that fit in 32
// bits, and give back the number those digits spell.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/tool/profile_sweep.hpp"

namespace {

void require(bool ok, const char* what, std::string_view text) {
  if (!ok) {
    std::fprintf(stderr, "owner.pid fuzzer: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
  }
}

// What a plain number reader says of the same text.
std::optional<std::uint32_t> reference(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::uint32_t> pid = orlix::tool::parse_owner_pid(text);
  require(pid == reference(text), "the reader and a plain number reader disagree", text);
  return 0;
}
