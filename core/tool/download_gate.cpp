#include "core/tool/download_gate.hpp"

#include <limits>

namespace orlix::tool {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t spaced(std::uint64_t now) { return now > kMax - kToolSaveSpacingMs ? kMax : now + kToolSaveSpacingMs; }

}  // namespace

bool ToolDownloadGate::try_claim(std::optional<std::uint64_t> now_ms) {
  const std::uint64_t now = now_ms.value_or(0);
  if (now < next_allowed_ms_.load()) return false;
  if (busy_.exchange(true)) return false;
  next_allowed_ms_.store(spaced(now));
  return true;
}

void ToolDownloadGate::hold_off(std::optional<std::uint64_t> now_ms) {
  next_allowed_ms_.store(now_ms ? spaced(*now_ms) : kMax);
}

}  // namespace orlix::tool
