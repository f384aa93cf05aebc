// Small geometric helpers of the flat build: points and contours in the
// flat (inside, area, distance, the joining grid) and a point against the
// sheet behind a skin.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "flat/flat_work.h"

namespace morvane {

bool point_in_flat_contour(double x, double y, const std::vector<MvFlatPoint>& contour) {
    bool inside = false;
    const size_t n = contour.size();
    if (n == 0) return false;
    for (size_t k = 0, j = n - 1; k < n; j = k++) {
        const MvFlatPoint& a = contour[j];  // previous point
        const MvFlatPoint& b = contour[k];
        if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / ((b.y - a.y) + 1e-15)) inside = !inside;
    }
    return inside;
}

double flat_contour_area(const std::vector<MvFlatPoint>& contour) {
    if (contour.empty()) return 0.0;
    double twice = 0.0;
    for (size_t i = 0, j = contour.size() - 1; i < contour.size(); j = i++)
        twice += contour[j].x * contour[i].y - contour[i].x * contour[j].y;
    return std::fabs(twice) / 2.0;
}

bool point_in_flat_region(double x, double y, const std::vector<MvFlatPoint>& outline,
                          const std::vector<std::vector<MvFlatPoint>>& holes) {
    if (!point_in_flat_contour(x, y, outline)) return false;
    for (const std::vector<MvFlatPoint>& h : holes)
        if (h.size() >= 3 && point_in_flat_contour(x, y, h)) return false;
    return true;
}

std::array<int64_t, 2> flat_join_key(const MvFlatPoint& p) {
    return {std::llround(p.x * 100000.0), std::llround(p.y * 100000.0)};
}

double sheet_gap(const gp_Vec& outward, const gp_Pnt& skinPoint, double t, const gp_Pnt& p) {
    const double n = outward.Magnitude();
    if (!(n > 1e-12)) return 0.0;
    // The material lies from the skin back along the outward normal.
    const double d = gp_Vec(skinPoint, p).Dot(outward) / n;
    return d > 0.0 ? d : (d < -t ? -t - d : 0.0);
}

}  // namespace morvane
