// Distance from a point to a segment in a plane, for any point type with
// `x` and `y`: the flat pattern's points and the DXF reader's.
#pragma once

#include <algorithm>
#include <cmath>

// The distance to the segment's nearest point: the projection onto its line
// clamped to its ends. A segment shorter than 1e-12 is its first end.
template <class Point>
double segment_distance(const Point& q, const Point& a, const Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double s = len2 > 1e-24 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / len2 : 0.0;
    s = std::min(1.0, std::max(0.0, s));
    return std::hypot(q.x - (a.x + s * dx), q.y - (a.y + s * dy));
}
