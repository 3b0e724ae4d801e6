/*
 * Turns a range and position into a whole percentage and writes it as text into the caller's
 * buffer.
 */
#include "installer_ui/core/progress.hpp"

namespace orlix::installer {

std::int32_t ProgressPercent(std::int32_t low, std::int32_t high, std::int32_t pos) {
  if (high <= low) return -1;
  if (pos <= low) return 0;
  if (pos >= high) return 100;
  // Widened before subtracting, since a full 32-bit range spans 4294967295.
  const std::int64_t done = static_cast<std::int64_t>(pos) - low;
  const std::int64_t span = static_cast<std::int64_t>(high) - low;
  return static_cast<std::int32_t>(done * 100 / span);
}

void FormatPercent(std::int32_t percent, wchar_t (&out)[kPercentTextCapacity]) {
  if (percent < 0) {
    out[0] = L'\0';
    return;
  }
  // Digits by hand: the tick must not allocate and wide printf is locale-bound.
  wchar_t digits[12];
  std::size_t n = 0;
  auto v = static_cast<std::uint32_t>(percent);
  // Digits come out lowest first, 42 as '2' then '4', so the copy below runs backwards.
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + v % 10);
    v /= 10;
  } while (v != 0);
  std::size_t i = 0;
  while (n > 0) out[i++] = digits[--n];
  out[i++] = L'%';
  out[i] = L'\0';
}

}  // namespace orlix::installer
