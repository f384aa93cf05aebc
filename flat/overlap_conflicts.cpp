// Overlap conflicts: every pair of flat contours is tested for a proper
// crossing of their edges and for a common area sampled on a grid; each
// overlapping pair becomes one conflict, classified by whether the two
// flanges share a bend and how well the placement fitted.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "flat/flat_work.h"

namespace morvane {

namespace {

constexpr int kAreaGrid = 28;        // samples per side of the common box
constexpr double kMinArea = 1.0;     // mm2 of common area that make a conflict

struct Box {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    bool empty = true;
};

Box box_of(const std::vector<MvFlatPoint>& c) {
    Box b;
    for (const MvFlatPoint& p : c) {
        if (b.empty) {
            b.x0 = b.x1 = p.x;
            b.y0 = b.y1 = p.y;
            b.empty = false;
            continue;
        }
        b.x0 = std::min(b.x0, p.x);
        b.x1 = std::max(b.x1, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

// The band along a sharp fold in which its two flanges overlap by the fold
// itself: unfolded about the inner corner, each outer skin reaches
// t * tan(A / 2) past the fold line onto the other flange's side. Points
// within `halfWidth` of the bend line (through `p` along unit `d`) are not
// a conflict.
struct FoldBand {
    bool active = false;
    MvFlatPoint p;
    MvFlatPoint d;
    double halfWidth = 0.0;
    bool holds(double x, double y) const {
        return active && std::fabs((x - p.x) * d.y - (y - p.y) * d.x) <= halfWidth;
    }
};

// Slack on the fold band for the rounding of the unfolded outlines (mm).
constexpr double kFoldBandSlack = 0.05;

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Two closed contours whose edges cross properly (touching, collinear and
// end-point contacts do not count).
bool edges_cross(const std::vector<MvFlatPoint>& P, const std::vector<MvFlatPoint>& Q, const Box& bp,
                 const Box& bq, const FoldBand& band) {
    if (P.empty() || Q.empty()) return false;
    // A crossing point lies in both boxes; separated boxes cannot cross.
    if (bp.x1 < bq.x0 || bq.x1 < bp.x0 || bp.y1 < bq.y0 || bq.y1 < bp.y0) return false;
    const size_t n = P.size(), m = Q.size();
    for (size_t i = 0; i < n; ++i) {
        const MvFlatPoint& p = P[i];
        const MvFlatPoint& p2 = P[(i + 1) % n];
        const double ex = p2.x - p.x, ey = p2.y - p.y;
        for (size_t j = 0; j < m; ++j) {
            const MvFlatPoint& q = Q[j];
            const MvFlatPoint& q2 = Q[(j + 1) % m];
            const double fx = q2.x - q.x, fy = q2.y - q.y;
            const double a = cross(ex, ey, q.x - p.x, q.y - p.y) * cross(ex, ey, q2.x - p.x, q2.y - p.y);
            if (!(a < -1e-6)) continue;
            const double c = cross(fx, fy, p.x - q.x, p.y - q.y) * cross(fx, fy, p2.x - q.x, p2.y - q.y);
            if (!(c < -1e-6)) continue;
            if (band.active) {
                // Where the two edges cross.
                const double den = cross(ex, ey, fx, fy);
                if (den != 0.0) {
                    const double t = cross(q.x - p.x, q.y - p.y, fx, fy) / den;
                    if (band.holds(p.x + t * ex, p.y + t * ey)) continue;
                }
            }
            return true;
        }
    }
    return false;
}

// A flat contour with the openings through it: a point in an opening is
// not material of the flange.
struct Region {
    const std::vector<MvFlatPoint>* outline = nullptr;
    const std::vector<std::vector<MvFlatPoint>>* holes = nullptr;
};


bool in_region(double x, double y, const Region& r) {
    static const std::vector<std::vector<MvFlatPoint>> kNoHoles;
    return point_in_flat_region(x, y, *r.outline, r.holes != nullptr ? *r.holes : kNoHoles);
}

// Common area of two regions, sampled at the cell centres of a grid over the
// intersection of their boxes; 0 when the boxes do not overlap.
double common_area(const Region& RP, const Region& RQ, const Box& bp, const Box& bq,
                   const FoldBand& band) {
    const std::vector<MvFlatPoint>& P = *RP.outline;
    const std::vector<MvFlatPoint>& Q = *RQ.outline;
    if (P.size() < 3 || Q.size() < 3) return 0.0;
    const double x0 = std::max(bp.x0, bq.x0), x1 = std::min(bp.x1, bq.x1);
    const double y0 = std::max(bp.y0, bq.y0), y1 = std::min(bp.y1, bq.y1);
    if (!(x0 < x1 && y0 < y1)) return 0.0;
    int hits = 0;
    for (int r = 0; r < kAreaGrid; ++r) {
        const double y = y0 + (y1 - y0) * (r + 0.5) / kAreaGrid;
        for (int c = 0; c < kAreaGrid; ++c) {
            const double x = x0 + (x1 - x0) * (c + 0.5) / kAreaGrid;
            if (in_region(x, y, RP) && in_region(x, y, RQ) && !band.holds(x, y)) ++hits;
        }
    }
    return (x1 - x0) * (y1 - y0) * hits / static_cast<double>(kAreaGrid * kAreaGrid);
}

// The fold band of the sharp tree bend that joins flanges a and b, if any.
FoldBand sharp_fold_band(const FlatWork& w, const MvSheetGraph& g, int a, int b) {
    FoldBand band;
    if (a < 0 || b < 0) return band;
    for (const MvGraphBend& bend : g.bends) {
        if (bend.type != "SHARP_BEND" || !bend.traversalEdge) continue;
        if (!((bend.flangeA == a && bend.flangeB == b) || (bend.flangeA == b && bend.flangeB == a))) continue;
        if (bend.id < 0 || static_cast<size_t>(bend.id) >= w.allowanceStrips.size()) continue;
        const std::vector<MvFlatPoint>& strip = w.allowanceStrips[static_cast<size_t>(bend.id)];
        if (strip.size() != 4) continue;
        const double dx = strip[1].x - strip[0].x, dy = strip[1].y - strip[0].y;
        const double len = std::hypot(dx, dy);
        const double half = std::fabs(bend.appliedUnfoldDeg) * 3.141592653589793 / 360.0;
        if (!(len > 1e-9) || !(half < 1.5)) continue;  // no fold line, or a fold of 172 degrees or more
        band.active = true;
        // The bend line runs midway across the allowance strip.
        band.p = MvFlatPoint{(strip[0].x + strip[3].x) / 2.0, (strip[0].y + strip[3].y) / 2.0};
        band.d = MvFlatPoint{dx / len, dy / len};
        band.halfWidth = g.thickness * std::tan(half) + kFoldBandSlack;
        return band;
    }
    return band;
}

}  // namespace

void find_overlap_conflicts(FlatWork& w, MvFlatBuild& b) {
    MvFlatPattern& flat = b.flat;
    const std::vector<MvGraphBend>& bends = b.graph.bends;

    // The contours to compare, with their flange ids. A merged blank joins
    // its flanges only by shared edges, which says nothing about whether
    // they lie on top of each other elsewhere (a tab wider than its notch
    // folds out over the base and still merges into one loop); in its place
    // the flange outlines it was made of are compared.
    std::vector<const std::vector<MvFlatPoint>*> contours;
    std::vector<const std::vector<std::vector<MvFlatPoint>>*> holes;
    std::vector<int> flanges;
    bool merged = false;
    for (size_t i = 0; i < flat.contours.size(); ++i) {
        const int f = i < w.contourFlanges.size() ? w.contourFlanges[i] : -1;
        if (f < 0 && i < w.contourFlanges.size()) {
            merged = true;
            continue;
        }
        contours.push_back(&flat.contours[i]);
        holes.push_back(f >= 0 && static_cast<size_t>(f) < w.placements.size() ? &w.placements[f].holes
                                                                               : nullptr);
        flanges.push_back(f);
    }
    if (merged) {
        for (size_t f = 0; f < w.placements.size(); ++f) {
            const Placed& pl = w.placements[f];
            if (!pl.placed || pl.outline.size() < 3) continue;
            if (std::find(flanges.begin(), flanges.end(), static_cast<int>(f)) != flanges.end()) continue;
            contours.push_back(&pl.outline);
            holes.push_back(&pl.holes);
            flanges.push_back(static_cast<int>(f));
        }
    }
    const size_t nc = contours.size();

    std::vector<Box> boxes;
    boxes.reserve(nc);
    for (const std::vector<MvFlatPoint>* c : contours) boxes.push_back(box_of(*c));
    auto flange_of = [&](size_t i) { return flanges[i]; };

    for (size_t i = 0; i < nc; ++i) {
        for (size_t j = i + 1; j < nc; ++j) {
            const std::vector<MvFlatPoint>& P = *contours[i];
            const std::vector<MvFlatPoint>& Q = *contours[j];
            const FoldBand band = sharp_fold_band(w, b.graph, flange_of(i), flange_of(j));
            const bool crossing = edges_cross(P, Q, boxes[i], boxes[j], band);
            const double area =
                common_area(Region{&P, holes[i]}, Region{&Q, holes[j]}, boxes[i], boxes[j], band);
            if (!crossing && !(area >= kMinArea)) continue;

            MvFlatConflict c;
            c.flangeA = flange_of(i);
            c.flangeB = flange_of(j);
            c.area = area;

            // The last bend of the list that joins the two flanges counts.
            double residual = 0.0;
            c.bendId = -1;
            if (c.flangeA >= 0 && c.flangeB >= 0) {
                for (const MvGraphBend& bend : bends) {
                    if ((bend.flangeA == c.flangeA && bend.flangeB == c.flangeB) ||
                        (bend.flangeA == c.flangeB && bend.flangeB == c.flangeA)) {
                        c.bendId = bend.id;
                        residual = bend.placementResidual;
                    }
                }
            }
            if (c.bendId >= 0)
                c.kind = residual > 0.5 ? "algorithm-artifact" : "adjacent-overlap";
            else
                c.kind = flat.maxClosureResidual > 2.0 ? "algorithm-artifact" : "geometric";

            c.detail = "flanges " + std::to_string(c.flangeA) + " and " + std::to_string(c.flangeB) + " overlap " +
                       fixed_text(c.area, 2) + " mm2";
            if (c.bendId >= 0)
                c.detail += " across bend " + std::to_string(c.bendId) + " residual " + fixed_text(residual, 2) + " mm";
            else
                c.detail += " without a shared bend";
            flat.conflicts.push_back(std::move(c));
        }
    }
    flat.selfIntersection = !flat.conflicts.empty();
}

}  // namespace morvane
