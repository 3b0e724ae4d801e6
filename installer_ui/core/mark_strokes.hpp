#pragma once
// The product mark: nine shapes in a 24-unit square, drawn in order, each a
// filled polygon or an open polyline. The square from 3 to 21 fills the mark
// window.
//
// Guarantees: the table is constant; `MarkTableValid` is checked at attach
// so a broken table refuses the presentation instead of drawing garbage.
// Thread: any.
// Errors: none.
//
// Usage:
//   if (!MarkTableValid()) return fail();
//   double unit = MarkUnit(client_width);
//   for (const MarkStroke& s : kMarkStrokes) { auto p = MarkPointToDevice(s.points[0], unit); ... }

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orlix::installer {

struct MarkPoint {
  double x = 0;
  double y = 0;
  friend constexpr bool operator==(const MarkPoint&, const MarkPoint&) = default;
};

struct MarkStroke {
  MarkPoint points[8];      // beyond pointCount all zero
  std::uint32_t pointCount;  // 2 to 8
  double strokeWidth;        // mark units, stroked rows only
  bool filled;               // polygon, else an open polyline
};

inline constexpr std::size_t kMarkStrokeCount = 9;
extern const std::array<MarkStroke, kMarkStrokeCount> kMarkStrokes;

// Every row has 2 to 8 points.
bool MarkTableValid(std::span<const MarkStroke> strokes);
inline bool MarkTableValid() { return MarkTableValid(kMarkStrokes); }

// client width / 18.
constexpr double MarkUnit(std::int32_t clientWidth) { return static_cast<double>(clientWidth) / 18.0; }

// ((x - 3) × unit, (y - 3) × unit).
constexpr MarkPoint MarkPointToDevice(const MarkPoint& p, double unit) { return {(p.x - 3) * unit, (p.y - 3) * unit}; }

// Pen width of a stroked row.
constexpr double MarkPenWidth(const MarkStroke& s, double unit) { return unit * s.strokeWidth; }

}  // namespace orlix::installer
