/*
 * Checks the three progress helpers with tables of literal inputs and expected results: range to
 * percentage, percentage to caption, and status to displayed sentence. The cases concentrate on
 * empty ranges, truncation, 32-bit extremes and the no-percentage value.
 */
#include "installer_ui/core/progress.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>

namespace orlix::installer {
namespace {

TEST(ProgressPercent, RangeAndPositionCases) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t low, high, pos, want;
  };
  // The widest range at 0 gives 2147483648 × 100 / 4294967295, just over 50; half of `kMax` gives
  // just under 50 and truncates to 49.
  constexpr Case kCases[] = {
      {0, 0, 0, -1},        // no range
      {10, 5, 7, -1},       // reversed range
      {0, 100, -5, 0},      // below the low end
      {0, 100, 0, 0},
      {0, 100, 100, 100},
      {0, 100, 250, 100},   // above the high end
      {0, 3, 1, 33},
      {0, 3, 2, 66},        // truncated, not rounded
      {0, 30000, 29999, 99},
      {-50, 50, 0, 50},
      {100, 200, 150, 50},
      {kMin, kMax, 0, 50},  // the span needs 64 bits
      {kMin, kMax, kMax - 1, 99},
      {0, kMax, kMax / 2, 49},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ProgressPercent(c.low, c.high, c.pos), c.want) << c.low << ".." << c.high << " at " << c.pos;
  }
}

TEST(FormatPercent, PercentSignOrEmptyForNone) {
  struct Case {
    std::int32_t percent;
    std::wstring_view want;
  };
  constexpr Case kCases[] = {
      {42, L"42%"}, {0, L"0%"}, {100, L"100%"}, {7, L"7%"}, {-1, L""}, {-2, L""},
      {std::numeric_limits<std::int32_t>::max(), L"2147483647%"},
  };
  for (const Case& c : kCases) {
    wchar_t out[kPercentTextCapacity];
    // Prefilled so that a missing terminator or an untouched buffer shows up as stray '#'
    // characters.
    for (wchar_t& ch : out) ch = L'#';
    FormatPercent(c.percent, out);
    EXPECT_EQ(std::wstring_view(out), c.want) << c.percent;
  }
}

TEST(StatusOrDefault, EmptyStatusShowsTheWaitingSentence) {
  EXPECT_EQ(StatusOrDefault(L""), L"Preparing installation\u2026");
  EXPECT_EQ(StatusOrDefault(L"Extract: app.exe"), L"Extract: app.exe");
  // 22 letters and space plus one ellipsis character; three separate dots would make 25.
  EXPECT_EQ(std::wstring_view(kPreparingInstallation).size(), 23u);
}

}  // namespace
}  // namespace orlix::installer
