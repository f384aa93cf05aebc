// Flat features: the holes, slots and cutouts that the analysis found on the
// solid, carried onto the unfolded flat pattern through the placement of the
// flange they belong to.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "flat/flat_work.h"

namespace morvane {

namespace {

// A flange that can take an opening: placed and with a seed side.
struct FeatureFlange {
    int id = -1;
    gp_Vec normal;
    gp_Pnt origin;
    gp_Vec outward;  // the seed face's normal away from the material; zero when unknown
};

std::vector<FeatureFlange> feature_flanges(const FlatWork& w) {
    std::vector<FeatureFlange> out;
    const size_t n = std::min(w.placements.size(), w.flangeSeeds.size());
    for (size_t f = 0; f < n; ++f) {
        if (!w.placements[f].placed) continue;
        const int s = w.flangeSeeds[f];
        if (s < 0 || static_cast<size_t>(s) >= w.sides.size()) continue;
        out.push_back(FeatureFlange{static_cast<int>(f), w.sides[s].normal, w.sides[s].origin,
                                    outward_normal(w.sides[s].face)});
    }
    return out;
}

// The flange an opening centred at `p` belongs to, -1 when none is close
// enough. Only flanges whose seed plane lies within 1.5 t of the centre take
// part. A flange whose wall outline contains the centre wins over one whose
// outline does not, so an opening in the second of two coplanar flanges (the
// two feet of a hat section) lands on its own flange rather than on the first
// one whose infinite plane passes through it. Among those, the flange whose
// sheet (the material between its two skins) holds the centre wins: a tab
// lapped 0.1 mm inside a wall lies within 1.5 t of the wall's plane and
// inside its outline, and a hole through the tab is still the tab's. Then
// the nearer plane, then the lower id.
int owning_flange(const FlatWork& w, const std::vector<FeatureFlange>& flanges, const gp_Pnt& p) {
    const double limit = 1.5 * w.t;
    int best = -1;
    bool bestInside = false;
    double bestGap = std::numeric_limits<double>::infinity();
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const FeatureFlange& f : flanges) {
        const double d = std::fabs(gp_Vec(f.origin, p).Dot(f.normal));
        if (!(d < limit)) continue;
        const Placed& pl = w.placements[f.id];
        const MvFlatPoint q = map_local(pl, p);
        const bool inside = pl.outline.size() >= 3 && point_in_flat_contour(q.x, q.y, pl.outline);
        const double gap = sheet_gap(f.outward, f.origin, w.t, p);
        bool better = best < 0 || (inside && !bestInside);
        if (!better && inside == bestInside) {
            if (gap < bestGap - 1e-6)
                better = true;
            else if (!(gap > bestGap + 1e-6))
                better = d < bestDistance;
        }
        if (better) {
            best = f.id;
            bestInside = inside;
            bestGap = gap;
            bestDistance = d;
        }
    }
    return best;
}

gp_Pnt to_pnt(const MvVec3& v) { return gp_Pnt(v[0], v[1], v[2]); }

// Flat centre of an opening and the flange it lies on, false when no flange
// takes it.
bool flat_centre(const FlatWork& w, const std::vector<FeatureFlange>& flanges, const MvVec3& c, MvFlatPoint& out,
                 int& flange) {
    const gp_Pnt p = to_pnt(c);
    if (!std::isfinite(p.X()) || !std::isfinite(p.Y()) || !std::isfinite(p.Z())) return false;
    const int f = owning_flange(w, flanges, p);
    if (f < 0) return false;
    out = map_local(w.placements[f], p);
    flange = f;
    return true;
}

}  // namespace

MvFlatFeature flat_hole_at(int32_t id, const char* kind, const MvFlatPoint& p,
                           const MvHoleFeature& h) {
    MvFlatFeature f;
    f.id = id;
    f.kind = kind;
    f.x = p.x;
    f.y = p.y;
    f.diameter = h.diameter;
    return f;
}

MvFlatFeature flat_slot_at(int32_t id, const MvFlatPoint& p, const MvSlotFeature& s) {
    MvFlatFeature f;
    f.id = id;
    f.kind = "slot";
    f.x = p.x;
    f.y = p.y;
    f.width = s.width;
    f.length = s.length;
    f.endRadius = s.endRadius;
    return f;
}

MvFlatFeature flat_cutout_at(int32_t id, const char* kind, const MvFlatPoint& p,
                             const MvCutoutFeature& c) {
    MvFlatFeature f;
    f.id = id;
    f.kind = kind;
    f.x = p.x;
    f.y = p.y;
    f.width = c.width;
    f.length = c.length;
    return f;
}

void place_flat_features(FlatWork& w, MvFlatBuild& b) {
    const MvAnalysis& a = w.analysis;
    MvFlatPattern& flat = b.flat;
    const std::vector<FeatureFlange> flanges = feature_flanges(w);

    w.holeFlanges.clear();
    w.slotFlanges.clear();
    w.cutoutFlanges.clear();
    for (size_t i = 0; i < a.holes.size(); ++i) {
        MvFlatPoint q;
        int f = -1;
        if (flat_centre(w, flanges, a.holes[i].center, q, f)) {
            flat.holes.push_back(flat_hole_at(static_cast<int32_t>(i) + 1, "hole", q, a.holes[i]));
            w.holeFlanges.push_back(f);
        }
    }
    for (size_t i = 0; i < a.slots.size(); ++i) {
        MvFlatPoint q;
        int f = -1;
        if (flat_centre(w, flanges, a.slots[i].center, q, f)) {
            flat.slots.push_back(flat_slot_at(static_cast<int32_t>(i) + 1, q, a.slots[i]));
            w.slotFlanges.push_back(f);
        }
    }
    for (size_t i = 0; i < a.cutouts.size(); ++i) {
        const MvCutoutFeature& c = a.cutouts[i];
        MvFlatPoint q;
        int f = -1;
        if (flat_centre(w, flanges, c.center, q, f)) {
            flat.cutouts.push_back(flat_cutout_at(static_cast<int32_t>(i) + 1,
                                                  c.count > 1 ? "through" : "one-sided", q, c));
            w.cutoutFlanges.push_back(f);
        }
    }

    // The features time runs from the end of the placement; the checks start now.
    w.checksStartMs = mv_now_ms();
    b.featuresMs = w.checksStartMs - w.featuresStartMs;
}

}  // namespace morvane
