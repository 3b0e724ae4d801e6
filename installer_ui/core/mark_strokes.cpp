/*
 * Holds the constant shape table of the mark and the check that must pass before callers walk a
 * row's points by its count.
 */
#include "installer_ui/core/mark_strokes.hpp"

namespace orlix::installer {

// Counts are written by hand and must match the points listed; unlisted points stay zero.
const std::array<MarkStroke, kMarkStrokeCount> kMarkStrokes{{
    {{{12.2, 3}, {21, 3}, {21, 5}, {8.74, 5}}, 4, 1.5, true},
    {{{7.09, 5.95}, {20.45, 5.95}, {20.45, 6.85}, {5.53, 6.85}}, 4, 1.5, true},
    {{{4, 8.6}, {13, 8.6}}, 2, 1.5, false},
    {{{4, 10.8}, {20, 10.8}}, 2, 1.1, false},
    {{{4, 13.2}, {20, 13.2}}, 2, 1.1, false},
    {{{10.25, 14.65}, {20.55, 14.65}, {19.7, 16.15}, {10.25, 16.15}}, 4, 1.5, true},
    {{{3.55, 17.15}, {18.7, 17.15}, {17.8, 18.05}, {3.55, 18.05}}, 4, 1.5, true},
    {{{3, 19}, {16.85, 19}, {14.85, 21}, {3, 21}}, 4, 1.5, true},
    {{{20.55, 19}, {20.55, 21}, {18.55, 21}}, 3, 1.5, true},
}};

bool MarkTableValid(std::span<const MarkStroke> strokes) {
  for (const MarkStroke& s : strokes) {
    // Eight is the capacity of `points`.
    if (s.pointCount < 2 || s.pointCount > 8) return false;
  }
  return true;
}

}  // namespace orlix::installer
