// Stepped holes and the final hole list. Concave cylinder walls that run
// through the sheet are grouped by common axis; a group with several radii is
// a stepped hole (a counterbore, for example) unless it is the rounded end of
// a slot. The hole list is then finished: the other bores of a stepped hole
// are suppressed, duplicates merge, and holes whose own wall spans the sheet
// are marked as going through.
//
// Positions along a hole's axis are measured from where its cylinder walls
// actually lie on the sheet, never from the axis point the exporter stored in
// the file, which may sit anywhere on the axis line.
#include <algorithm>
#include <cmath>

#include <BRepAdaptor_Surface.hxx>
#include <gp_Vec.hxx>

#include "analysis/analysis_stages.h"

namespace {

struct CylGroup {
    gp_Pnt point;  // reference point on the axis (first wall's axis point)
    gp_Dir axis;
    std::vector<std::pair<double, double>> radii;  // (radius, height)
    double maxHeight = 0.0;
    int32_t count = 0;
    // Extent of the grouped walls along `axis`, measured from `point`.
    double lo = 0.0;
    double hi = 0.0;
    bool cone = false;  // a countersink's cone is one of the walls

    gp_Pnt mid() const { return point.Translated(gp_Vec(axis) * (0.5 * (lo + hi))); }
};

gp_Pnt to_pnt(const MvVec3& v) { return gp_Pnt(v[0], v[1], v[2]); }
MvVec3 to_vec3(const gp_XYZ& p) { return {p.X(), p.Y(), p.Z()}; }

gp_Dir to_dir(const MvVec3& v) {
    gp_Vec d(v[0], v[1], v[2]);
    if (d.Magnitude() < 1e-12) return gp_Dir(0, 0, 1);
    return gp_Dir(d);
}

double line_distance(const gp_Pnt& p, const gp_Pnt& linePoint, const gp_Dir& dir) {
    const gp_Vec e(linePoint, p);
    return (e - gp_Vec(dir) * e.Dot(gp_Vec(dir))).Magnitude();
}

bool along_sheet(const gp_Dir& d, const std::vector<gp_Dir>& skinNormals) {
    for (const gp_Dir& n : skinNormals)
        if (std::abs(n.Dot(d)) >= 0.9) return true;
    return false;
}

// Middle of the wall along its own axis: the axis point moved to the middle
// of the face's parameter range along the axis.
gp_Pnt wall_middle(const CylFace& c) {
    BRepAdaptor_Surface surf(c.face, Standard_True);
    const double v = 0.5 * (surf.FirstVParameter() + surf.LastVParameter());
    return c.axisPoint.Translated(gp_Vec(c.axis) * v);
}

// Whether `p` lies on the group's axis within `radial` and, along the axis,
// on the sheet where the group's walls are (within `reach` beyond them).
bool on_group_axis(const gp_Pnt& p, const CylGroup& g, double radial, double reach) {
    if (!(line_distance(p, g.point, g.axis) < radial)) return false;
    const double along = gp_Vec(g.mid(), p).Dot(gp_Vec(g.axis));
    return std::abs(along) <= 0.5 * (g.hi - g.lo) + reach;
}

// Adds a wall of the given radii, centred at `middle` on its axis (through
// `axisPoint`) and `span` long along it, to the first group on the same axis
// line whose walls it touches along the axis, or starts a group of its own.
// A short bore only joins a group with a cone and starts none. Walls of one
// hole touch along the axis; walls of holes in other parts of the sheet that
// happen to share the axis line stay apart.
void join_group(std::vector<CylGroup>& groups, const gp_Dir& axis, const gp_Pnt& axisPoint, const gp_Pnt& middle,
                double span, const std::vector<double>& radii, double gapTol, bool cone, bool shortBore) {
    CylGroup* match = nullptr;
    for (CylGroup& g : groups) {
        if (shortBore && !g.cone) continue;
        if (!(std::abs(g.axis.Dot(axis)) >= 0.98)) continue;
        if (!(line_distance(axisPoint, g.point, g.axis) < 0.8)) continue;
        const double m = gp_Vec(g.point, middle).Dot(gp_Vec(g.axis));
        const double lo = m - 0.5 * span, hi = m + 0.5 * span;
        if (lo > g.hi + gapTol || hi < g.lo - gapTol) continue;
        match = &g;
        g.lo = std::min(g.lo, lo);
        g.hi = std::max(g.hi, hi);
        break;
    }
    if (!match) {
        if (shortBore) return;
        CylGroup g;
        g.point = middle;
        g.axis = axis;
        g.lo = -0.5 * span;
        g.hi = 0.5 * span;
        groups.push_back(g);
        match = &groups.back();
    }
    for (double radius : radii) {
        bool close = false;
        for (auto& entry : match->radii) {
            if (std::abs(entry.first - radius) <= 0.08) {
                entry.second = std::max(entry.second, span);
                close = true;
            }
        }
        if (!close) match->radii.emplace_back(radius, span);
    }
    match->maxHeight = std::max(match->maxHeight, span);
    match->count += 1;
    match->cone = match->cone || cone;
}

// Whether the cone's wide end is the round wire of a sheet skin: a hole
// seen in a skin's wire, of the wide end's diameter, centred on the cone's
// axis where that end lies.
bool rim_on_skin(const ConeFace& c, const std::vector<HoleAcc>& holes) {
    for (const HoleAcc& h : holes) {
        if (!h.fromWire || !(std::abs(h.hole.diameter - 2.0 * c.wideRadius) <= 0.15)) continue;
        const gp_Pnt p = to_pnt(h.hole.center);
        if (!(line_distance(p, c.widePoint, c.axis) < 0.5)) continue;
        const double along = gp_Vec(c.widePoint, p).Dot(gp_Vec(c.axis));
        if (std::abs(along) <= std::max(0.05, 1e-3 * c.wideRadius)) return true;
    }
    return false;
}

std::vector<CylGroup> group_cylinders(const AnalysisWork& w) {
    std::vector<CylGroup> groups;
    if (!w.anyCluster) return groups;
    const double t = w.t;
    const double minSpan = 0.45 * t, maxSpan = std::max(2.8 * t, 12.0);
    const double gapTol = std::max(0.25 * t, 0.2);
    auto hole_wall = [&](const CylFace& c) {
        return c.orientation == 1 && along_sheet(c.axis, w.skinNormals) && c.axialSpan <= maxSpan;
    };
    for (const CylFace& c : w.cyls) {
        if (!hole_wall(c) || c.axialSpan < minSpan) continue;
        join_group(groups, c.axis, c.axisPoint, wall_middle(c), c.axialSpan, {c.radius}, gapTol, false, false);
    }
    // A countersink: a concave cone that opens on a sheet skin (its rim is a
    // round wire of the skin) and goes through the sheet alone (its narrow
    // end is where the opening goes through) or above a bore. A cone that
    // closes to its apex (the tip of a drilled blind hole) is no opening, nor
    // is one whose wide end lies on no skin (a chamfer inside a nut that an
    // assembly holds in the sheet's hole).
    for (const ConeFace& c : w.cones) {
        if (!c.concave || !along_sheet(c.axis, w.skinNormals)) continue;
        if (!(c.axialSpan > 1e-6) || c.axialSpan > maxSpan || !(c.narrowRadius > 0.4)) continue;
        if (!rim_on_skin(c, w.holeAccs)) continue;
        const gp_Pnt middle((c.narrowPoint.XYZ() + c.widePoint.XYZ()) * 0.5);
        join_group(groups, c.axis, middle, middle, c.axialSpan, {c.narrowRadius, c.wideRadius}, gapTol, true,
                   false);
    }
    // Below a countersink's cone the bore may be much shorter than the sheet
    // (the cone takes most of the thickness): it is still the opening's wall.
    for (const CylFace& c : w.cyls) {
        if (!hole_wall(c) || !(c.axialSpan < minSpan) || !(c.axialSpan > 1e-6)) continue;
        join_group(groups, c.axis, c.axisPoint, wall_middle(c), c.axialSpan, {c.radius}, gapTol, false, true);
    }
    return groups;
}

bool is_slot_end(const CylGroup& g, const std::vector<MvSlotFeature>& slots) {
    const gp_Pnt p = g.mid();
    for (const MvSlotFeature& s : slots) {
        const double tol = std::max(0.06 * s.endRadius, 0.35);
        bool radiusFits = false;
        for (const auto& entry : g.radii)
            if (std::abs(entry.first - s.endRadius) <= tol) radiusFits = true;
        if (!radiusFits) continue;
        // Offset from the slot's centre within the sheet: the part along the
        // hole's axis (through the thickness) does not count.
        gp_Vec e(to_pnt(s.center), p);
        e -= gp_Vec(g.axis) * e.Dot(gp_Vec(g.axis));
        const gp_Dir dir = to_dir(s.direction);
        const double along = e.Dot(gp_Vec(dir));
        const double off = (e - gp_Vec(dir) * along).Magnitude();
        if (off < 0.7 * s.width && std::abs(along) < 0.7 * s.length) return true;
    }
    return false;
}

}  // namespace

void find_stepped_holes(AnalysisWork& w, MvAnalysis& a) {
    const double t = w.t;
    const double tTol = std::max(0.01 * t, 0.05);
    const double reach = std::max(0.2 * t, 0.1);
    std::vector<CylGroup> groups = group_cylinders(w);
    std::vector<HoleAcc>& holes = w.holeAccs;

    a.steppedHoles.clear();
    for (CylGroup& g : groups) {
        if (g.radii.size() < 2) continue;
        std::sort(g.radii.begin(), g.radii.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        if (is_slot_end(g, a.slots)) continue;

        const gp_Pnt center = g.mid();
        MvSteppedHoleFeature f;
        const size_t n = std::min<size_t>(g.radii.size(), 4);
        for (size_t k = 0; k < n; ++k) f.diameters[k] = 2.0 * g.radii[k].first;
        f.stepCount = static_cast<int32_t>(n);
        f.center = to_vec3(center.XYZ());
        f.axis = canonical_axis(to_vec3(g.axis.XYZ()));
        f.confidence = 0.78;
        f.faces = g.count;
        a.steppedHoles.push_back(f);

        // The smallest bore goes through when its own wall spans the sheet, or
        // when the walls of the group together reach from skin to skin (a
        // counterbored through hole, whose bore is shorter than the sheet).
        const double d0 = 2.0 * g.radii.front().first;
        const bool spans = g.radii.front().second >= t - tTol || g.hi - g.lo >= t - tTol;
        if (along_sheet(g.axis, w.skinNormals) && spans) {
            HoleAcc* found = nullptr;
            for (HoleAcc& h : holes) {
                if (!(std::abs(to_dir(h.hole.axis).Dot(g.axis)) > 0.95)) continue;
                if (!on_group_axis(to_pnt(h.hole.center), g, 0.5, reach)) continue;
                if (!(std::abs(h.hole.diameter - d0) <= 0.1)) continue;
                found = &h;
                break;
            }
            if (found) {
                found->hole.through = 1;
                found->hole.confidence = std::max(found->hole.confidence, 0.86);
                found->hole.faces += g.count;
                found->reported = true;
            } else {
                HoleAcc h;
                h.hole.diameter = d0;
                h.hole.center = to_vec3(center.XYZ());
                h.hole.axis = to_vec3(g.axis.XYZ());
                h.hole.through = 1;
                h.hole.confidence = 0.86;
                h.hole.faces = g.count;
                h.reported = true;
                holes.push_back(h);
            }
        }
        for (HoleAcc& h : holes) {
            if (!(std::abs(to_dir(h.hole.axis).Dot(g.axis)) >= 0.95)) continue;
            if (!on_group_axis(to_pnt(h.hole.center), g, 2.0, reach)) continue;
            if (std::abs(h.hole.diameter - d0) > 0.1) h.reported = false;
        }
    }

    // Final hole list: duplicates on one axis within the sheet merge.
    a.holes.clear();
    for (const HoleAcc& h : holes) {
        if (!h.reported) continue;
        const gp_Pnt c = to_pnt(h.hole.center);
        const gp_Dir axis = to_dir(h.hole.axis);
        MvHoleFeature* absorbed = nullptr;
        for (MvHoleFeature& k : a.holes) {
            if (!(std::abs(k.diameter - h.hole.diameter) <= 0.1)) continue;
            const gp_Dir kAxis = to_dir(k.axis);
            if (!(std::abs(kAxis.Dot(axis)) >= 0.995)) continue;
            const gp_Vec e(to_pnt(k.center), c);
            const double along = e.Dot(gp_Vec(kAxis));
            const double off = (e - gp_Vec(kAxis) * along).Magnitude();
            if (!(off <= tTol) || !(std::abs(along) <= 1.2 * t + tTol)) continue;
            // A through hole is centred in its sheet: two of them more than
            // half a thickness apart go through two sheets on one axis (a
            // tab lapped against a wall, screwed through both).
            if (k.through && h.hole.through && std::abs(along) > 0.5 * t) continue;
            absorbed = &k;
            break;
        }
        if (absorbed) {
            absorbed->through = (absorbed->through || h.hole.through) ? 1 : 0;
            absorbed->confidence = std::max(absorbed->confidence, h.hole.confidence);
            absorbed->faces += h.hole.faces;
        } else {
            a.holes.push_back(h.hole);
        }
    }

    // Through confirmation: a single wall of the hole's diameter, on the
    // hole's own axis, that spans most of the sheet. A wall of the same
    // diameter elsewhere in the part says nothing about this hole.
    if (t > 0) {
        for (MvHoleFeature& h : a.holes) {
            if (h.through) continue;
            const gp_Pnt c = to_pnt(h.center);
            const gp_Dir axis = to_dir(h.axis);
            for (const CylGroup& g : groups) {
                if (g.radii.size() != 1) continue;
                if (!(std::abs(2.0 * g.radii.front().first - h.diameter) <= 0.2)) continue;
                if (!(g.maxHeight > 0.6 * t)) continue;
                if (!(std::abs(axis.Dot(g.axis)) >= 0.95)) continue;
                if (!on_group_axis(c, g, 0.5, reach)) continue;
                h.through = 1;
                break;
            }
        }
    }

    // A hole that does not go through but shares its axis, within the sheet,
    // with a smaller through hole is that hole's countersink or counterbore
    // rim on the skin, not a hole of its own.
    std::vector<MvHoleFeature> kept;
    for (const MvHoleFeature& h : a.holes) {
        bool rim = false;
        if (!h.through) {
            for (const MvHoleFeature& k : a.holes) {
                if (!k.through || !(k.diameter < h.diameter - 0.1)) continue;
                const gp_Dir kAxis = to_dir(k.axis);
                if (!(std::abs(kAxis.Dot(to_dir(h.axis))) >= 0.995)) continue;
                const gp_Vec e(to_pnt(k.center), to_pnt(h.center));
                const double along = e.Dot(gp_Vec(kAxis));
                const double off = (e - gp_Vec(kAxis) * along).Magnitude();
                if (off <= std::max(tTol, 0.1) && std::abs(along) <= 1.2 * t + tTol) rim = true;
            }
        }
        if (!rim) kept.push_back(h);
    }
    a.holes.swap(kept);

    // A blind hole keeps the normal of the skin it opens on; a through hole's
    // axis has no side.
    for (MvHoleFeature& h : a.holes)
        if (h.through) h.axis = canonical_axis(h.axis);
}
