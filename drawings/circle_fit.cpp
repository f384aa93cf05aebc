/*
 * Finds the points' mean, sums second and third moments about it, and solves a 2x2 linear system
 * in those sums for the centre as an offset from the mean. Radius and worst gap are then measured
 * from the points themselves. `out` is written only once all checks have passed, so a failed fit
 * leaves it as it was.
 */
#include "drawings/circle_fit.h"

#include <algorithm>
#include <cmath>

namespace morvane {

bool fit_circle(const std::vector<std::pair<double, double>>& points, MvCircleFit& out) {
    const size_t n = points.size();
    if (n < 3) return false;
    double mx = 0.0, my = 0.0;
    for (const auto& p : points) {
        mx += p.first;
        my += p.second;
    }
    mx /= double(n);
    my /= double(n);
    // About the mean the normal equations stay well conditioned for a small
    // circle far from the origin.
    double suu = 0.0, svv = 0.0, suv = 0.0, suuu = 0.0, svvv = 0.0, suvv = 0.0, svuu = 0.0;
    for (const auto& p : points) {
        const double u = p.first - mx, v = p.second - my;
        suu += u * u;
        svv += v * v;
        suv += u * v;
        suuu += u * u * u;
        svvv += v * v * v;
        suvv += u * v * v;
        svuu += v * u * u;
    }
    // Both sides of the test below scale with the fourth power of length, so drawing size does not
    // matter. Points (0,0), (1,1), (2,2) give suu = svv = suv = 2, hence det = 0.
    const double det = suu * svv - suv * suv;
    // Points on one line (or on one point) define no circle.
    if (!(std::fabs(det) > 1e-12 * (suu + svv) * (suu + svv))) return false;
    const double bu = 0.5 * (suuu + suvv), bv = 0.5 * (svvv + svuu);
    const double uc = (bu * svv - bv * suv) / det;
    const double vc = (suu * bv - suv * bu) / det;
    const double cx = mx + uc, cy = my + vc;
    double r = 0.0;
    for (const auto& p : points) r += std::hypot(p.first - cx, p.second - cy);
    r /= double(n);
    double worst = 0.0;
    for (const auto& p : points)
        worst = std::max(worst, std::fabs(std::hypot(p.first - cx, p.second - cy) - r));
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || !std::isfinite(worst) ||
        !(r > 0.0))
        return false;
    out.cx = cx;
    out.cy = cy;
    out.radius = r;
    out.worst = worst;
    return true;
}

}  // namespace morvane
