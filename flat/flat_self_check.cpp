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
#include <BRepTools_WireExplorer.hxx>
#include <GProp_GProps.hxx>
#include <ShapeAnalysis.hxx>
#include <TopoDS_Wire.hxx>

#include "analysis/kernel_faults.h"
#include "flat/flat_work.h"

namespace morvane {

namespace {

// A contour may fall short of its face's area by this fraction.
constexpr double kAreaTolerance = 0.005;
// An opening's centre may lie this many thicknesses off its flange's sheet.
constexpr double kOffSheet = 0.25;
// Sheet-skin faces are sampled on a grid of this many cells a side; a
// sample this close to a contour (mm) lies on it.
constexpr int kCoverGrid = 12;
constexpr double kCoverReach = 0.05;
// The contours may leave out this fraction of the sheet's area.
constexpr double kSheetLeftOut = 0.005;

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
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) best = std::min(best, segment_distance(q, c[j], c[i]));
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
        const double area = flat_contour_area(pl.outline);
        if (area >= std::min(exact, chords) * (1.0 - kAreaTolerance)) continue;
        FlatCheckFailure fail;
        fail.kind = FlatCheckFailure::ContourArea;
        fail.flange = static_cast<int>(f);
        fail.text = "contour of flange " + std::to_string(f) + " encloses " + fixed_text(area, 1) +
                    " mm2 where its face encloses " + fixed_text(exact, 1) + " mm2";
        out.push_back(std::move(fail));
    }
}

// Openings (holes, slots or cutouts) whose centre lies outside the contour
// of the flange they were placed through, or off that flange's sheet (more
// than a quarter thickness from the material between its two skins: an
// opening of a tab lapped against a wall given to the wall), one clause per
// flange and kind. `centre` gives an opening's centre on the solid by its
// id; `inContour` says whether the contour is checked.
template <class Centre>
void check_openings(const FlatWork& w, const std::vector<MvFlatFeature>& features,
                    const std::vector<int>& flanges, Centre centre, bool inContour, const char* singular,
                    const char* plural, std::vector<FlatCheckFailure>& out) {
    std::map<int, std::vector<int>> outside, offSheet;
    const size_t n = std::min(features.size(), flanges.size());
    for (size_t i = 0; i < n; ++i) {
        const int f = flanges[i];
        if (f < 0 || static_cast<size_t>(f) >= w.placements.size()) continue;
        const Placed& pl = w.placements[f];
        if (!pl.placed || pl.outline.size() < 3) continue;
        if (inContour && !point_in_flat_contour(features[i].x, features[i].y, pl.outline))
            outside[f].push_back(features[i].id);
        // The sheet of the flange: behind its traced side.
        gp_Pnt c;
        if (pl.side >= 0 && static_cast<size_t>(pl.side) < w.sides.size() && centre(features[i].id, c)) {
            const PlaneSeed& side = w.sides[static_cast<size_t>(pl.side)];
            if (sheet_gap(outward_normal(side.face), side.origin, w.t, c) > kOffSheet * w.t)
                offSheet[f].push_back(features[i].id);
        }
    }
    auto report = [&](const std::map<int, std::vector<int>>& found, FlatCheckFailure::Kind kind,
                      const char* where) {
        for (const auto& [f, ids] : found) {
            for (int id : ids) {
                FlatCheckFailure fail;
                fail.kind = kind;
                fail.flange = f;
                fail.id = id;
                out.push_back(std::move(fail));
            }
            out.back().text = std::string(ids.size() == 1 ? singular : plural) + " " + ids_text(ids) +
                              (ids.size() == 1 ? " lies " : " lie ") + where + std::to_string(f);
        }
    };
    report(outside, FlatCheckFailure::OpeningOutside, "outside the contour of flange ");
    report(offSheet, FlatCheckFailure::OpeningOffSheet, "off the sheet of flange ");
}

// The centre on the solid of the analysis opening with the given flat id.
template <class Opening>
auto centre_by_id(const std::vector<Opening>& openings) {
    return [&openings](int id, gp_Pnt& c) {
        if (id < 1 || static_cast<size_t>(id) > openings.size()) return false;
        const MvVec3& v = openings[static_cast<size_t>(id) - 1].center;
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return false;
        c = gp_Pnt(v[0], v[1], v[2]);
        return true;
    };
}

// The traced side of each placed flange, facing away from its material;
// zero for a flange without a traced outline.
std::vector<gp_Vec> traced_normals(const FlatWork& w) {
    std::vector<gp_Vec> tracedOut(w.placements.size());
    for (size_t f = 0; f < w.placements.size(); ++f) {
        const Placed& pl = w.placements[f];
        if (pl.placed && pl.outline.size() >= 3 && pl.side >= 0 && static_cast<size_t>(pl.side) < w.sides.size())
            tracedOut[f] = outward_normal(w.sides[static_cast<size_t>(pl.side)].face);
    }
    return tracedOut;
}

// The flanges traced on one skin (the same side of a sheet in the same
// plane; unit normal n away from the material) and those traced on its
// other side.
struct SkinFlanges {
    std::vector<int> traced;
    std::vector<int> across;
};

SkinFlanges flanges_of_skin(const FlatWork& w, const std::vector<gp_Vec>& tracedOut, const WallFace& skin,
                            const gp_Vec& n) {
    SkinFlanges out;
    for (size_t f = 0; f < w.placements.size(); ++f) {
        const double len = tracedOut[f].Magnitude();
        if (!(len > 1e-12)) continue;
        const gp_Vec o = tracedOut[f] / len;
        const gp_Pnt& p = w.placements[f].planePoint;
        const double h = std::fabs(gp_Vec(p, skin.origin).Dot(o));
        if (o.Dot(n) >= 0.985 && h < 0.35)
            out.traced.push_back(static_cast<int>(f));
        else if (o.Dot(n) <= -0.985 && std::fabs(h - w.t) <= 0.4 && bound_one_sheet(o, p, n, skin.origin))
            out.across.push_back(static_cast<int>(f));
    }
    return out;
}

// A face the contour of one of the flanges was traced around lies inside it
// (the contour check holds it to the face's area).
bool traced_around(const FlatWork& w, const std::vector<int>& flanges, const TopoDS_Face& face) {
    bool walled = false;
    for (int f : flanges)
        for (const TopoDS_Face& wallFace : w.placements[static_cast<size_t>(f)].wall)
            walled = walled || same_face(wallFace, face);
    return walled;
}

// Points of a grid over the skin, inside its outline, as (u, v) in its own
// plane frame (face_frame: they do not depend on how the part lies).
std::vector<MvFlatPoint> skin_samples(const WallFace& skin, const gp_Vec& u, const gp_Vec& v) {
    std::vector<MvFlatPoint> outline;
    const TopoDS_Wire wire = ShapeAnalysis::OuterWire(skin.face);
    if (wire.IsNull()) return outline;
    for (BRepTools_WireExplorer we(wire, skin.face); we.More(); we.Next()) {
        gp_Pnt start;
        const std::vector<gp_Pnt> inner = wire_edge_points(we.Current(), start);
        outline.push_back(MvFlatPoint{gp_Vec(skin.origin, start).Dot(u), gp_Vec(skin.origin, start).Dot(v)});
        for (const gp_Pnt& p : inner)
            outline.push_back(MvFlatPoint{gp_Vec(skin.origin, p).Dot(u), gp_Vec(skin.origin, p).Dot(v)});
    }
    std::vector<MvFlatPoint> samples;
    if (outline.size() < 3) return samples;
    double x0 = 1e99, x1 = -1e99, y0 = 1e99, y1 = -1e99;
    for (const MvFlatPoint& q : outline) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    for (int r = 0; r < kCoverGrid; ++r) {
        const double y = y0 + (y1 - y0) * (r + 0.5) / kCoverGrid;
        for (int c = 0; c < kCoverGrid; ++c) {
            const double x = x0 + (x1 - x0) * (c + 0.5) / kCoverGrid;
            if (point_in_flat_contour(x, y, outline)) samples.push_back(MvFlatPoint{x, y});
        }
    }
    return samples;
}

// How many of the skin's samples (at `origin` + s.x u + s.y v) the flange's
// contour holds, mapped through its placement.
size_t samples_covered(const Placed& pl, const gp_Pnt& origin, const gp_Vec& u, const gp_Vec& v,
                       const std::vector<MvFlatPoint>& samples) {
    // The placement maps the skin's plane affinely: three points fix it.
    const MvFlatPoint o = map_local(pl, origin);
    const MvFlatPoint pu = map_local(pl, origin.Translated(u));
    const MvFlatPoint pv = map_local(pl, origin.Translated(v));
    double bx0 = 1e99, bx1 = -1e99, by0 = 1e99, by1 = -1e99;
    for (const MvFlatPoint& q : pl.outline) {
        bx0 = std::min(bx0, q.x);
        bx1 = std::max(bx1, q.x);
        by0 = std::min(by0, q.y);
        by1 = std::max(by1, q.y);
    }
    size_t covered = 0;
    for (const MvFlatPoint& p : samples) {
        const MvFlatPoint q{o.x + p.x * (pu.x - o.x) + p.y * (pv.x - o.x),
                            o.y + p.x * (pu.y - o.y) + p.y * (pv.y - o.y)};
        if (q.x < bx0 - kCoverReach || q.x > bx1 + kCoverReach || q.y < by0 - kCoverReach ||
            q.y > by1 + kCoverReach)
            continue;
        if (point_in_flat_contour(q.x, q.y, pl.outline) || boundary_distance(q, pl.outline) <= kCoverReach)
            ++covered;
    }
    return covered;
}

// The placed contours together cover the sheet: each sheet-skin face
// (sampled on a grid inside its outline) lies inside the contour of a
// placed flange traced on that skin (the same side of a sheet in the same
// plane), mapped through that flange's placement. A skin that is the other
// side of a traced one is judged through it; a skin in no flange's sheet
// counts with half its area (its other skin, the other half). The parts
// not covered, together, may not exceed kSheetLeftOut of the sheet.
void check_coverage(const FlatWork& w, std::vector<FlatCheckFailure>& out) {
    const std::vector<gp_Vec> tracedOut = traced_normals(w);
    double sheet = 0.0, missing = 0.0;
    int faces = 0;
    for (const WallFace& skin : w.skins) {
        sheet += skin.area / 2.0;
        const gp_Vec out = outward_normal(skin.face);
        const double nLen = out.Magnitude();
        if (!(nLen > 1e-12) || !(skin.area > 0.0)) continue;
        const gp_Vec n = out / nLen;
        SkinFlanges flanges = flanges_of_skin(w, tracedOut, skin, n);
        if (flanges.traced.empty()) {
            if (flanges.across.empty()) {
                missing += skin.area / 2.0;
                ++faces;
            }
            continue;
        }
        if (traced_around(w, flanges.traced, skin.face)) continue;
        const PlaneFrame frame = face_frame(skin.face, gp_Dir(n));
        const gp_Vec u(frame.u), v(frame.v);
        const std::vector<MvFlatPoint> samples = skin_samples(skin, u, v);
        if (samples.empty()) continue;
        // A skin a few degrees off a traced plane (across a shallow jog) is
        // also judged through the flange traced on its other side.
        std::vector<int>& judges = flanges.traced;
        judges.insert(judges.end(), flanges.across.begin(), flanges.across.end());
        size_t bestCovered = 0;
        for (int f : judges) {
            const Placed& pl = w.placements[static_cast<size_t>(f)];
            bestCovered = std::max(bestCovered, samples_covered(pl, skin.origin, u, v, samples));
        }
        if (bestCovered < samples.size()) {
            missing += skin.area * static_cast<double>(samples.size() - bestCovered) / static_cast<double>(samples.size());
            if (bestCovered * 2 < samples.size()) ++faces;
        }
    }
    if (!(missing > kSheetLeftOut * sheet) || !(missing > 0.0)) return;
    FlatCheckFailure fail;
    fail.kind = FlatCheckFailure::SheetLeftOut;
    fail.text = "the contours leave out " + fixed_text(missing, 1) + " mm2 of the sheet's " + fixed_text(sheet, 1) +
                " mm2";
    if (faces > 0)
        fail.text += " (" + std::to_string(faces) + (faces == 1 ? " sheet-skin face" : " sheet-skin faces") +
                     " outside every contour)";
    out.push_back(std::move(fail));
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
        // each. A bend whose own face was unrolled (bendZones) is there
        // where the line runs on that face, and somewhere along both
        // flanges' edges: the face may run on past a flange's end cut.
        // Otherwise both ends lie at the edge of the flange the bend placed
        // (the bend is as wide as that flange's edge), the middle at that edge
        // or, where a relief cuts the flange back, at the parent's; and
        // somewhere the line runs along the parent's edge too.
        const std::vector<MvFlatPoint>* zone =
            static_cast<size_t>(line.bendId) < w.bendZones.size() && w.bendZones[line.bendId].size() >= 3
                ? &w.bendZones[line.bendId]
                : nullptr;
        const double reach = std::fabs(bend.bendAllowance) / 2.0 + tol;
        bool on = std::isfinite(reach);
        bool byParent = false, byChild = false;
        for (double s : {0.0, 0.5, 1.0}) {
            const MvFlatPoint q{line.start.x + s * (line.end.x - line.start.x),
                                line.start.y + s * (line.end.y - line.start.y)};
            const bool nearParent = material_edge_distance(q, P) <= reach;
            const bool nearChild = material_edge_distance(q, C) <= reach;
            if (zone != nullptr) {
                if (!point_in_flat_contour(q.x, q.y, *zone) && !(boundary_distance(q, *zone) <= tol)) on = false;
            } else if (!nearChild && (s != 0.5 || !nearParent)) {
                on = false;
            }
            byParent = byParent || nearParent;
            byChild = byChild || nearChild;
        }
        on = on && byParent && byChild;
        if (on) continue;
        fail.text = "bend line " + std::to_string(line.bendId) + " is not on the edge where flanges " +
                    std::to_string(parent) + " and " + std::to_string(child) + " meet";
        out.push_back(std::move(fail));
    }
}

// One opening of the flat: its kind (0 hole, 1 slot, 2 cutout), its list
// position, its flange and its flat centre.
struct FlatOpening {
    int kind = 0;
    size_t index = 0;
    int flange = -1;
    double x = 0.0, y = 0.0;
};

// The clause naming a group of openings: "holes 2, 9", "hole 2 and slot 1",
// "hole 2, slot 1 and cutout 4".
std::string openings_text(const std::vector<FlatOpening>& group, const MvFlatPattern& flat) {
    static const char* const singular[] = {"hole", "slot", "cutout"};
    static const char* const plural[] = {"holes", "slots", "cutouts"};
    const std::vector<MvFlatFeature>* lists[] = {&flat.holes, &flat.slots, &flat.cutouts};
    std::vector<std::string> parts;
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<int> ids;
        for (const FlatOpening& o : group)
            if (o.kind == kind) ids.push_back((*lists[kind])[o.index].id);
        if (!ids.empty())
            parts.push_back(std::string(ids.size() == 1 ? singular[kind] : plural[kind]) + " " + ids_text(ids));
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return out;
}

}  // namespace

std::vector<FlatCheckFailure> openings_at_one_centre(const MvFlatPattern& flat, const std::vector<int>& holeFlanges,
                                                     const std::vector<int>& slotFlanges,
                                                     const std::vector<int>& cutoutFlanges, double t) {
    std::vector<FlatOpening> all;
    const std::vector<MvFlatFeature>* lists[] = {&flat.holes, &flat.slots, &flat.cutouts};
    const std::vector<int>* flanges[] = {&holeFlanges, &slotFlanges, &cutoutFlanges};
    for (int kind = 0; kind < 3; ++kind) {
        for (size_t i = 0; i < lists[kind]->size(); ++i) {
            const MvFlatFeature& f = (*lists[kind])[i];
            if (!std::isfinite(f.x) || !std::isfinite(f.y)) continue;
            const int flange = i < flanges[kind]->size() ? (*flanges[kind])[i] : -1;
            all.push_back(FlatOpening{kind, i, flange, f.x, f.y});
        }
    }
    // Groups of openings joined by centres within the tolerance, found along
    // the openings sorted by x.
    const double tol = 0.1 * t;
    std::vector<size_t> order(all.size()), group(all.size());
    for (size_t i = 0; i < all.size(); ++i) order[i] = group[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return all[a].x < all[b].x; });
    auto root = [&](size_t i) {
        while (group[i] != i) i = group[i] = group[group[i]];
        return i;
    };
    for (size_t a = 0; a < order.size(); ++a) {
        for (size_t b = a + 1; b < order.size() && all[order[b]].x - all[order[a]].x <= tol; ++b) {
            const FlatOpening& p = all[order[a]];
            const FlatOpening& q = all[order[b]];
            if (p.flange != q.flange || !(std::hypot(q.x - p.x, q.y - p.y) <= tol)) continue;
            const size_t ra = root(order[a]), rb = root(order[b]);
            group[std::max(ra, rb)] = std::min(ra, rb);
        }
    }
    // Each group under its first opening (the smallest index is its root).
    std::map<size_t, std::vector<FlatOpening>> groups;
    for (size_t i = 0; i < all.size(); ++i) groups[root(i)].push_back(all[i]);
    std::vector<FlatCheckFailure> out;
    for (const auto& [i, members] : groups) {
        if (members.size() < 2) continue;
        FlatCheckFailure fail;
        fail.kind = FlatCheckFailure::OpeningsAtOneCentre;
        fail.flange = all[i].flange;
        fail.id = (*lists[all[i].kind])[all[i].index].id;
        fail.text = openings_text(members, flat) + " lie at one flat centre" +
                    (fail.flange >= 0 ? " of flange " + std::to_string(fail.flange) : std::string());
        out.push_back(std::move(fail));
    }
    return out;
}

std::vector<FlatCheckFailure> flat_self_check(const FlatWork& w, const MvFlatBuild& b) {
    std::vector<FlatCheckFailure> out;
    check_contours(w, out);
    const MvAnalysis& a = w.analysis;
    check_openings(w, b.flat.holes, w.holeFlanges, centre_by_id(a.holes), true, "hole", "holes", out);
    check_openings(w, b.flat.slots, w.slotFlanges, centre_by_id(a.slots), true, "slot", "slots", out);
    check_openings(w, b.flat.cutouts, w.cutoutFlanges, centre_by_id(a.cutouts), false, "cutout", "cutouts", out);
    const std::vector<FlatCheckFailure> twice =
        openings_at_one_centre(b.flat, w.holeFlanges, w.slotFlanges, w.cutoutFlanges, w.t);
    out.insert(out.end(), twice.begin(), twice.end());
    check_bend_lines(w, b, out);
    check_coverage(w, out);
    return out;
}

void note_flat_check_failures(const std::vector<FlatCheckFailure>& failures, MvFlatPattern& flat) {
    std::string text;
    for (const FlatCheckFailure& f : failures) {
        if (f.text.empty()) continue;
        text += (text.empty() ? "" : "; ") + f.text;
    }
    if (text.empty()) return;
    flat.geometryConfidence = LOW;
    flat.note += (flat.note.empty() ? "" : "; ") + std::string("flat self-check failed: ") + text;
}

void apply_flat_self_check(const FlatWork& w, MvFlatBuild& b) {
    note_flat_check_failures(flat_self_check(w, b), b.flat);
}

}  // namespace morvane
