/*
 * Measures a flat outline along its own dominant edge direction instead of along the coordinate
 * axes. Edges are reduced to length-weighted directions folded into a quarter turn, the longest of
 * them are tried as frames through the caller's extent function, and the smallest enclosing
 * rectangle wins. Without a usable edge one fallback angle is measured instead; for a point
 * outline that is the axis of largest spread. Nothing is kept between calls.
 */
#include "analysis/outline_frame.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kQuarter = kPi / 2.0;
// Totals within this relative difference of the longest tie.
constexpr double kDirectionTie = 1e-6;
// At most this many tied directions are measured (an outline of thousands of
// equally long edges in as many directions would otherwise be measured
// thousands of times).
constexpr size_t kMaxTiedDirections = 64;

// fmod keeps the sign of its input, so a negative remainder is moved up: -30 degrees becomes 60. A
// tiny negative one can round to exactly kQuarter in that step, outside the half-open range, and
// is set to 0.
double fold_quarter(double a) {
    a = std::fmod(a, kQuarter);
    if (a < 0.0) a += kQuarter;
    if (a >= kQuarter) a = 0.0;
    return a;
}

struct Group {
    double weighted = 0.0;  // sum of angle * length, angles unwrapped within the group
    double length = 0.0;
    double last = 0.0;      // last (largest) angle of the group
};

}  // namespace

std::vector<MvEdgeDirection> mv_edge_directions(const std::vector<MvSegment2>& edges) {
    std::vector<MvEdgeDirection> dirs;
    dirs.reserve(edges.size());
    for (const MvSegment2& e : edges) {
        const double dx = e.x1 - e.x0, dy = e.y1 - e.y0;
        const double len = std::hypot(dx, dy);
        // The negated test also drops a NaN length, whose angle would break the ordering that the
        // sort relies on.
        if (!(len > 0.0) || !std::isfinite(len)) continue;
        dirs.push_back({fold_quarter(std::atan2(dy, dx)), len});
    }
    std::sort(dirs.begin(), dirs.end(), [](const MvEdgeDirection& a, const MvEdgeDirection& b) {
        return a.angle < b.angle;
    });
    std::vector<Group> groups;
    for (const MvEdgeDirection& d : dirs) {
        // The gap is taken to the group's last angle, not its mean, so small steps chain: 0,
        // 0.00008 and 0.00016 form one group. This needs the ascending order made above.
        if (!groups.empty() && d.angle - groups.back().last < kMvSameDirectionRad) {
            Group& g = groups.back();
            g.weighted += d.angle * d.length;
            g.length += d.length;
            g.last = d.angle;
        } else {
            groups.push_back(Group{d.angle * d.length, d.length, d.angle});
        }
    }
    // The fold joins 90 degrees to 0: a last group just below 90 degrees and
    // a first group just above 0 are one direction.
    if (groups.size() > 1) {
        Group& first = groups.front();
        const Group& last = groups.back();
        const double firstAngle = first.weighted / first.length;
        const double lastAngle = last.weighted / last.length;
        if (firstAngle + kQuarter - last.last < kMvSameDirectionRad ||
            firstAngle + kQuarter - lastAngle < kMvSameDirectionRad) {
            // Taking a quarter turn off the last group's angles puts them just below 0. Equal
            // lengths at 0.00002 and 0.00003 short of 90 degrees then average to -0.000005, not to
            // about 45 degrees; the final fold brings that back into range. `last` refers into the
            // vector, so it must be read before pop_back.
            first.weighted += last.weighted - kQuarter * last.length;
            first.length += last.length;
            groups.pop_back();
        }
    }
    std::vector<MvEdgeDirection> out;
    out.reserve(groups.size());
    for (const Group& g : groups) out.push_back({fold_quarter(g.weighted / g.length), g.length});
    std::sort(out.begin(), out.end(), [](const MvEdgeDirection& a, const MvEdgeDirection& b) {
        return a.length != b.length ? a.length > b.length : a.angle < b.angle;
    });
    return out;
}

MvOutlineSpan mv_outline_span(const std::vector<MvSegment2>& straightEdges,
                              const std::function<MvSpan2(double angle)>& spanAt,
                              double fallbackAngle) {
    MvOutlineSpan best;
    // Keeps the better of the stored frame and this one. The first finite span is taken
    // unconditionally; a non-finite one is skipped, so `best` stays invalid if no angle gives a
    // finite span.
    auto take = [&](double angle) {
        const MvSpan2 s = spanAt(angle);
        if (!std::isfinite(s.along) || !std::isfinite(s.across)) return;
        const double longer = std::max(s.along, s.across), shorter = std::min(s.along, s.across);
        if (best.valid) {
            const double area = longer * shorter, bestArea = best.longMm * best.shortMm;
            const double scale = std::max(bestArea, 1e-300);
            if (area > bestArea + 1e-9 * scale) return;
            // Equal areas go to the shorter long side: 50 x 40 replaces 100 x 20, both being 2000.
            if (std::abs(area - bestArea) <= 1e-9 * scale && !(longer < best.longMm)) return;
        }
        best.valid = true;
        best.angle = angle;
        best.span = s;
        best.longMm = longer;
        best.shortMm = shorter;
    };
    const std::vector<MvEdgeDirection> dirs = mv_edge_directions(straightEdges);
    if (dirs.empty()) {
        take(fallbackAngle);
        return best;
    }
    const double top = dirs.front().length;
    for (size_t i = 0; i < dirs.size() && i < kMaxTiedDirections; ++i) {
        // The list is sorted longest first, so the first direction under the cut ends the search.
        // A regular hexagon folds to three equal directions, 0, 30 and 60 degrees apart, and all
        // are measured.
        if (dirs[i].length < top * (1.0 - kDirectionTie)) break;
        take(dirs[i].angle);
    }
    return best;
}

double mv_principal_angle(const std::vector<std::pair<double, double>>& points) {
    if (points.size() < 2) return 0.0;
    double mx = 0.0, my = 0.0;
    for (const auto& p : points) {
        mx += p.first;
        my += p.second;
    }
    const double n = static_cast<double>(points.size());
    mx /= n;
    my /= n;
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (const auto& p : points) {
        const double dx = p.first - mx, dy = p.second - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    // The hypot below is the difference between the spreads along the two main axes, and this sum
    // is their total. The four corners of a square give a difference of 0, hence no axis.
    const double spread = sxx + syy;
    // No main axis: the set spreads alike in every direction.
    if (!(spread > 0.0) || std::hypot(sxx - syy, 2.0 * sxy) <= 1e-9 * spread) return 0.0;
    // The half angle lies within -90 to 90 degrees; adding pi to a negative one names the same
    // axis. Points (0,0) and (1,1) give atan2(1, 0) / 2, which is 45 degrees.
    double a = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    if (a < 0.0) a += kPi;
    return a;
}

MvSpan2 mv_points_span(const std::vector<std::pair<double, double>>& points, double angle) {
    const double cs = std::cos(angle), sn = std::sin(angle);
    // The limits start reversed so that the first point sets all four; still reversed after the
    // loop means there were no points, and the extents are zero.
    double aLo = 1e300, aHi = -1e300, bLo = 1e300, bHi = -1e300;
    for (const auto& p : points) {
        const double a = p.first * cs + p.second * sn, b = -p.first * sn + p.second * cs;
        aLo = std::min(aLo, a);
        aHi = std::max(aHi, a);
        bLo = std::min(bLo, b);
        bHi = std::max(bHi, b);
    }
    if (aLo > aHi) return MvSpan2{};
    return MvSpan2{aHi - aLo, bHi - bLo};
}

MvOutlineSpan mv_points_outline_span(const std::vector<MvSegment2>& straightEdges,
                                     const std::vector<std::pair<double, double>>& points) {
    // The principal angle is computed even when edges make it unnecessary. An empty point set
    // measures as zero by zero, which is finite, so the result is still marked valid.
    return mv_outline_span(
        straightEdges, [&](double angle) { return mv_points_span(points, angle); },
        mv_principal_angle(points));
}
