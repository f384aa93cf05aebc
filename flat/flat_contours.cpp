// Flat contours from the placed flange outlines, the one closed blank of a
// simple chain of parallel bends, and the flange lengths across the bends.
#include <algorithm>
#include <cmath>
#include <vector>

#include "flat/flat_work.h"

namespace morvane {

MvOutlineSpan flat_contour_span(const std::vector<std::vector<MvFlatPoint>>& contours,
                                std::vector<MvSegment2> straightEdges) {
    std::vector<std::pair<double, double>> pts;
    for (const std::vector<MvFlatPoint>& c : contours)
        for (const MvFlatPoint& p : c) pts.emplace_back(p.x, p.y);
    if (pts.empty()) return MvOutlineSpan();
    if (straightEdges.empty()) {
        for (const std::vector<MvFlatPoint>& c : contours) {
            for (size_t i = 0; i < c.size(); ++i) {
                const MvFlatPoint& a = c[i];
                const MvFlatPoint& b = c[(i + 1) % c.size()];
                straightEdges.push_back(MvSegment2{a.x, a.y, b.x, b.y});
            }
        }
    }
    return mv_points_outline_span(straightEdges, pts);
}

namespace {

struct ChainEntry {
    double position = 0.0;
    double length = 0.0;
};

gp_Vec axis_of(const MvGraphBend& bend) { return gp_Vec(bend.axis[0], bend.axis[1], bend.axis[2]); }

// Every bend axis of `bends` (those of at least 1e-9 length) within |cos| >=
// minCos of the first one; `requireAll` refuses a shorter axis instead of
// passing over it.
bool axes_parallel(const std::vector<MvGraphBend>& bends, double minCos, bool requireAll) {
    bool haveFirst = false;
    gp_Vec first;
    for (const MvGraphBend& bend : bends) {
        const gp_Vec a = axis_of(bend);
        const double len = a.Magnitude();
        if (len < 1e-9) {
            if (requireAll) return false;
            continue;
        }
        const gp_Vec n = a / len;
        if (!haveFirst) {
            first = n;
            haveFirst = true;
            continue;
        }
        if (std::fabs(n.Dot(first)) < minCos) return false;
    }
    return haveFirst;
}

}  // namespace

void build_flat_contours(FlatWork& w, MvFlatBuild& b) {
    MvSheetGraph& g = b.graph;
    MvFlatPattern& flat = b.flat;

    // 1. One contour per placed flange.
    w.contourFlanges.clear();
    for (size_t f = 0; f < w.placements.size(); ++f) {
        const Placed& pl = w.placements[f];
        if (!pl.placed || pl.outline.size() < 3) continue;
        flat.contours.push_back(pl.outline);
        w.contourFlanges.push_back(static_cast<int>(f));
    }

    // 2. A chain of parallel tree bends joins with its allowance strips into
    // one closed blank.
    bool mergeable = g.connected && g.flanges.size() >= 2 && g.bends.size() + 1 == g.flanges.size() &&
                     !g.bends.empty() && axes_parallel(g.bends, 0.999, true);
    for (size_t i = 0; mergeable && i < g.bends.size(); ++i) {
        if (!g.bends[i].traversalEdge) mergeable = false;
        if (i >= w.allowanceStrips.size() || w.allowanceStrips[i].size() != 4) mergeable = false;
    }
    if (mergeable) {
        // Between two flanges lies the bend's own face, unfolded; a bend
        // without one is its allowance strip.
        std::vector<std::vector<MvFlatPoint>> input = flat.contours;
        for (size_t i = 0; i < g.bends.size(); ++i)
            input.push_back(i < w.bendZones.size() && w.bendZones[i].size() >= 3 ? w.bendZones[i]
                                                                                 : w.allowanceStrips[i]);
        std::vector<MvFlatPoint> merged;
        if (merge_touching_contours(input, merged)) {
            flat.contours.assign(1, std::move(merged));
            w.contourFlanges.assign(1, -1);
            g.graphNote += "; parallel open-profile allowance strips included in one closed blank contour";
        }
    }

    // 3. Flange lengths across the direction of the first bend line.
    if (!axes_parallel(g.bends, 0.95, false) || flat.bendLines.size() < 2) return;
    const MvFlatPoint s0 = flat.bendLines[0];
    const MvFlatPoint s1 = flat.bendLines[1];
    const double len = std::hypot(s1.x - s0.x, s1.y - s0.y);
    if (!(len > 1e-9)) return;
    const double nx = -(s1.y - s0.y) / len;
    const double ny = (s1.x - s0.x) / len;
    std::vector<ChainEntry> entries;
    for (size_t f = 0; f < w.placements.size(); ++f) {
        const Placed& pl = w.placements[f];
        if (!pl.placed || pl.outline.size() < 3) continue;
        double lo = 1e99, hi = -1e99;
        for (const MvFlatPoint& q : pl.outline) {
            const double s = q.x * nx + q.y * ny;
            lo = std::fmin(lo, s);
            hi = std::fmax(hi, s);
        }
        double length = hi - lo;
        for (const MvGraphBend& bend : g.bends)
            // A hem has no virtual sharp to measure to.
            if ((bend.flangeA == static_cast<int>(f) || bend.flangeB == static_cast<int>(f)) &&
                std::isfinite(bend.setback))
                length += bend.setback;
        entries.push_back(ChainEntry{(lo + hi) / 2.0, length});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ChainEntry& a, const ChainEntry& b) { return a.position < b.position; });
    for (const ChainEntry& e : entries) flat.flangeLengths.push_back(e.length);
}

}  // namespace morvane
