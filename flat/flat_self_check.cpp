// The finished flat pattern checked against the solid it was unfolded from:
// each flange's contour against its face, each opening against the contour
// of its flange, each bend line against the edge where its two flanges meet.
// A flat that fails is not refused; its geometry confidence drops and its
// note says what failed.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <ShapeAnalysis.hxx>
#include <TopoDS_Wire.hxx>

#include "analysis/kernel_faults.h"
#include "flat/flat_work.h"

namespace morvane {

namespace {

// A contour may fall short of its face's area by this fraction.
constexpr double kAreaTolerance = 0.005;

// Area enclosed by a closed flat contour (the last point joins the first).
double contour_area(const std::vector<MvFlatPoint>& c) {
    double twice = 0.0;
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) twice += c[j].x * c[i].y - c[i].x * c[j].y;
    return std::fabs(twice) / 2.0;
}

// Area inside the outer boundary of a plane face: the face's own area
// together with that of its openings. 0 when it cannot be measured (a kernel
// failure here only leaves the face unchecked; it must not cost the flat).
double outer_boundary_area(const TopoDS_Face& face) {
    if (face.IsNull()) return 0.0;
    double area = 0.0;
    const MvKernelFault fault = mv_guard_kernel([&] {
        const BRepAdaptor_Surface s(face, Standard_False);
        if (s.GetType() != GeomAbs_Plane) return;
        const TopoDS_Wire outer = ShapeAnalysis::OuterWire(face);
        if (outer.IsNull()) return;
        BRepBuilderAPI_MakeFace make(s.Plane(), outer, Standard_True);
        if (!make.IsDone()) return;
        GProp_GProps props;
        BRepGProp::SurfaceProperties(make.Face(), props);
        area = std::fabs(props.Mass());
    });
    return !fault.happened && std::isfinite(area) ? area : 0.0;
}

// Distance from a flat point to the boundary of a closed contour.
double boundary_distance(const MvFlatPoint& q, const std::vector<MvFlatPoint>& c) {
    double best = 1e99;
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
        const double dx = c[i].x - c[j].x, dy = c[i].y - c[j].y;
        const double len2 = dx * dx + dy * dy;
        double s = len2 > 1e-24 ? ((q.x - c[j].x) * dx + (q.y - c[j].y) * dy) / len2 : 0.0;
        s = std::min(1.0, std::max(0.0, s));
        best = std::min(best, std::hypot(q.x - (c[j].x + s * dx), q.y - (c[j].y + s * dy)));
    }
    return best;
}

// Distance from a flat point to the edge of a placed flange's material: its
// outline or one of its openings (a tab bent out of the flange meets it on
// the edge of the opening it leaves).
double material_edge_distance(const MvFlatPoint& q, const Placed& pl) {
    double best = boundary_distance(q, pl.outline);
    for (const std::vector<MvFlatPoint>& h : pl.holes)
        if (h.size() >= 2) best = std::min(best, boundary_distance(q, h));
    return best;
}

std::string ids_text(const std::vector<int>& ids) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) out += (i == 0 ? "" : ", ") + std::to_string(ids[i]);
    return out;
}

// A contour is at least as large as its face's outer boundary: it may draw
// a curved edge of the face as the chord between the edge's end vertices or
// follow the curve (the smaller of the vertex polygon's and the exact area
// counts), and it may take in coplanar faces joined to the face, so only a
// contour smaller than that, beyond the tolerance, fails.
void check_contours(const FlatWork& w, std::vector<FlatCheckFailure>& out) {
    for (size_t f = 0; f < w.placements.size(); ++f) {
        const Placed& pl = w.placements[f];
        if (!pl.placed || pl.outline.size() < 3) continue;
        const int side = pl.side;
        if (side < 0 || static_cast<size_t>(side) >= w.sides.size()) continue;
        const double exact = outer_boundary_area(w.sides[side].face);
        if (!(exact > 0.0)) continue;
        const double chords = w.sides[side].area > 0.0 ? w.sides[side].area : exact;
        const double area = contour_area(pl.outline);
        if (area >= std::min(exact, chords) * (1.0 - kAreaTolerance)) continue;
        FlatCheckFailure fail;
        fail.kind = FlatCheckFailure::ContourArea;
        fail.flange = static_cast<int>(f);
        fail.text = "contour of flange " + std::to_string(f) + " encloses " + fixed_text(area, 1) +
                    " mm2 where its face encloses " + fixed_text(exact, 1) + " mm2";
        out.push_back(std::move(fail));
    }
}

// Openings (holes or slots) whose centre lies outside the contour of the
// flange they were placed through, one clause per flange.
void check_openings(const FlatWork& w, const std::vector<MvFlatFeature>& features,
                    const std::vector<int>& flanges, const char* singular, const char* plural,
                    std::vector<FlatCheckFailure>& out) {
    std::map<int, std::vector<int>> outside;
    const size_t n = std::min(features.size(), flanges.size());
    for (size_t i = 0; i < n; ++i) {
        const int f = flanges[i];
        if (f < 0 || static_cast<size_t>(f) >= w.placements.size()) continue;
        const Placed& pl = w.placements[f];
        if (!pl.placed || pl.outline.size() < 3) continue;
        if (point_in_flat_contour(features[i].x, features[i].y, pl.outline)) continue;
        outside[f].push_back(features[i].id);
    }
    for (const auto& [f, ids] : outside) {
        for (int id : ids) {
            FlatCheckFailure fail;
            fail.kind = FlatCheckFailure::OpeningOutside;
            fail.flange = f;
            fail.id = id;
            out.push_back(std::move(fail));
        }
        out.back().text = std::string(ids.size() == 1 ? singular : plural) + " " + ids_text(ids) +
                          (ids.size() == 1 ? " lies" : " lie") + " outside the contour of flange " +
                          std::to_string(f);
    }
}

void check_bend_lines(const FlatWork& w, const MvFlatBuild& b, std::vector<FlatCheckFailure>& out) {
    const std::vector<MvGraphBend>& bends = b.graph.bends;
    // An end may stand off the edge where the bend's ends are cut obliquely.
    const double tol = std::max(0.5, w.t);
    for (const MvFlatBendLine& line : b.flat.flatBendLines) {
        if (line.bendId < 0 || static_cast<size_t>(line.bendId) >= bends.size()) continue;
        const MvGraphBend& bend = bends[line.bendId];
        // The flange this bend placed and the one it was placed from.
        int child = -1;
        for (size_t f = 0; f < w.parentBend.size(); ++f)
            if (w.parentBend[f] == line.bendId) child = static_cast<int>(f);
        if (child < 0 || static_cast<size_t>(child) >= w.parentFlange.size()) continue;
        const int parent = w.parentFlange[child];
        if (parent < 0 || static_cast<size_t>(parent) >= w.placements.size()) continue;
        const Placed& P = w.placements[parent];
        const Placed& C = w.placements[child];
        if (P.outline.size() < 3 || C.outline.size() < 3) continue;

        FlatCheckFailure fail;
        fail.kind = FlatCheckFailure::BendLineOff;
        fail.id = line.bendId;
        fail.flange = child;
        const double expected = bend.length >= 1.0 ? bend.length : 1.0;
        const double length = std::hypot(line.end.x - line.start.x, line.end.y - line.start.y);
        if (!(std::fabs(length - expected) <= 0.01 + 1e-4 * expected)) {
            fail.text = "bend line " + std::to_string(line.bendId) + " is " + fixed_text(length, 2) +
                        " mm long where the bend is " + fixed_text(expected, 2) + " mm";
            out.push_back(std::move(fail));
            continue;
        }
        // Across the edge where the flanges meet, half an allowance from
        // each: both ends lie at the edge of the flange the bend placed (the
        // bend is as wide as that flange's edge), the middle at that edge or,
        // where a relief cuts the flange back, at the parent's; and somewhere
        // the line runs along the parent's edge too.
        const double reach = std::fabs(bend.bendAllowance) / 2.0 + tol;
        bool on = std::isfinite(reach);
        bool byParent = false;
        for (double s : {0.0, 0.5, 1.0}) {
            const MvFlatPoint q{line.start.x + s * (line.end.x - line.start.x),
                                line.start.y + s * (line.end.y - line.start.y)};
            const bool nearParent = material_edge_distance(q, P) <= reach;
            const bool nearChild = material_edge_distance(q, C) <= reach;
            if (!nearChild && (s != 0.5 || !nearParent)) on = false;
            byParent = byParent || nearParent;
        }
        on = on && byParent;
        if (on) continue;
        fail.text = "bend line " + std::to_string(line.bendId) + " is not on the edge where flanges " +
                    std::to_string(parent) + " and " + std::to_string(child) + " meet";
        out.push_back(std::move(fail));
    }
}

}  // namespace

std::vector<FlatCheckFailure> flat_self_check(const FlatWork& w, const MvFlatBuild& b) {
    std::vector<FlatCheckFailure> out;
    check_contours(w, out);
    check_openings(w, b.flat.holes, w.holeFlanges, "hole", "holes", out);
    check_openings(w, b.flat.slots, w.slotFlanges, "slot", "slots", out);
    check_bend_lines(w, b, out);
    return out;
}

void apply_flat_self_check(const FlatWork& w, MvFlatBuild& b) {
    const std::vector<FlatCheckFailure> failures = flat_self_check(w, b);
    std::string text;
    for (const FlatCheckFailure& f : failures) {
        if (f.text.empty()) continue;
        text += (text.empty() ? "" : "; ") + f.text;
    }
    if (text.empty()) return;
    MvFlatPattern& flat = b.flat;
    flat.geometryConfidence = LOW;
    flat.note += (flat.note.empty() ? "" : "; ") + std::string("flat self-check failed: ") + text;
}

}  // namespace morvane
