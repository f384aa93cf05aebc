// The circle that best fits a set of points in a plane, for curves that a
// drawing writes as pieces of another kind (spline or ellipse pieces of a
// round hole).
#pragma once

#include <utility>
#include <vector>

namespace morvane {

struct MvCircleFit {
    double cx = 0.0;
    double cy = 0.0;
    double radius = 0.0;
    // Largest distance of a point from the circle (mm).
    double worst = 0.0;
};

// Least-squares circle through the points (x, y): the algebraic fit about
// the points' mean, with the radius the mean distance from its centre.
// False for fewer than three points, points on one line, or numbers that are
// not finite.
bool fit_circle(const std::vector<std::pair<double, double>>& points, MvCircleFit& out);

}  // namespace morvane
