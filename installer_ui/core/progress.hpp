#pragma once
// The mirror of the installer's progress bar and status text: the host's
// range and position become a percentage (or none), the percentage becomes
// its caption, and an empty status becomes the waiting sentence.
//
// Guarantees: pure; no allocation (the caption is written into a caller's
// fixed buffer, as the 33 ms tick must not allocate).
// Thread: any.
// Errors: none; -1 stands for "no percentage".
//
// Usage:
//   std::int32_t percent = ProgressPercent(range.iLow, range.iHigh, pos);
//   wchar_t text[kPercentTextCapacity];
//   FormatPercent(percent, text);  // "42%", or "" for -1

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orlix::installer {

inline constexpr const wchar_t* kPreparingInstallation = L"Preparing installation\u2026";

// Status texts longer than this are cut when read from the host.
inline constexpr std::size_t kMaxStatusLength = 511;

// -1 when high ≤ low; 0 at or below low; 100 at or above high; otherwise
// (pos - low) × 100 / (high - low) in 64 bits, truncated toward zero.
std::int32_t ProgressPercent(std::int32_t low, std::int32_t high, std::int32_t pos);

// Room for "-2147483648%" and the terminator.
inline constexpr std::size_t kPercentTextCapacity = 16;

// "<percent>%", or the empty text for a negative percentage.
void FormatPercent(std::int32_t percent, wchar_t (&out)[kPercentTextCapacity]);

// The host's status, or the waiting sentence when it is missing or empty.
constexpr std::wstring_view StatusOrDefault(std::wstring_view hostStatus) {
  return hostStatus.empty() ? std::wstring_view(kPreparingInstallation) : hostStatus;
}

}  // namespace orlix::installer
