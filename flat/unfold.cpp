// Unfolding of the logical sheet graph: a root flange stays in place, every
// other flange is turned about the bend that reaches it in a breadth-first
// spanning tree until it lies in its parent's plane, then shifted away from
// the fold line by the bend allowance.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <ShapeAnalysis.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Wire.hxx>

#include "analysis/analysis_stages.h"
#include "flat/flat_work.h"

namespace morvane {

namespace {

constexpr double kPi = 3.141592653589793;

gp_Pnt rotate(const gp_Pnt& p, const SpinStep& s) {
    const gp_Vec v(s.point, p);
    const double c = v.Dot(s.axis);
    const gp_Vec along = s.axis * c;
    const gp_Vec perp = v - along;
    const gp_Vec r = along + perp * std::cos(s.angle) + s.axis.Crossed(perp) * std::sin(s.angle);
    return s.point.Translated(r);
}

gp_Vec normalized_or_same(const gp_Vec& v) {
    const double len = v.Magnitude();
    return len > 1e-12 ? v / len : v;
}

std::vector<MvFlatPoint> map_all(const Placed& pl, const std::vector<gp_Pnt>& pts) {
    std::vector<MvFlatPoint> out;
    out.reserve(pts.size());
    for (const gp_Pnt& p : pts) out.push_back(map_local(pl, p));
    return out;
}

// Whether some edge of `face` also bounds one of the `wall` faces.
bool touches_wall(const TopoDS_Face& face, const std::vector<TopoDS_Face>& wall,
                  const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces) {
    for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
        const int idx = edgeFaces.FindIndex(ex.Current());
        if (idx == 0) continue;
        for (TopTools_ListIteratorOfListOfShape it(edgeFaces.FindFromIndex(idx)); it.More(); it.Next())
            for (const TopoDS_Face& f : wall)
                if (same_face(f, it.Value())) return true;
    }
    return false;
}

// A corner of the zone this close to a corner of a flange contour is that
// corner: the contour may join the ends of an edge shorter than 0.05 mm.
constexpr double kZoneSnap = 0.05;

// How a radiused bend's cylinder unrolls into the flat between the two
// flanges it joins: a point at distance s along the bend's axis from its
// origin P and at the fraction f of the bend's arc from the parent's side
// lands at a + s along the fold line and f of the allowance across it,
// towards the child.
struct BendUnroll {
    gp_Pnt P;
    gp_Vec u;         // the bend's axis
    gp_Vec toParent;  // from the axis towards the parent's plane
    gp_Vec side;      // u x toParent: the way the arc turns, with `sense`
    double sense = 1.0;
    double arc = 0.0;  // the arc's angle from the parent's side to the child's
    MvFlatPoint a, along, m;
    double BA = 0.0;

    double arc_angle(const gp_Vec& r) const {
        double angle = std::atan2(sense * r.Dot(side), r.Dot(toParent));
        if (angle < -kPi / 2.0) angle += 2.0 * kPi;
        return angle;
    }
    // The flat point of X; its fraction of the arc in `fraction`.
    MvFlatPoint at(const gp_Pnt& X, double& fraction) const {
        gp_Vec v(P, X);
        const double s = v.Dot(u);
        v -= u * s;
        fraction = std::min(1.0, std::max(0.0, arc_angle(v) / arc));
        return MvFlatPoint{a.x + s * along.x + fraction * BA * m.x, a.y + s * along.y + fraction * BA * m.y};
    }
};

// The frame in which the bend whose cylinder face `face` is unrolls; false
// when the face's arc cannot be measured.
bool bend_unroll_frame(const TopoDS_Face& face, const Placed& parent, const Placed& child, const gp_Pnt& P,
                       const gp_Vec& u, const MvFlatPoint& a, const MvFlatPoint& e, const MvFlatPoint& m, double BA,
                       BendUnroll& out) {
    const BRepAdaptor_Surface surface(face, Standard_True);
    if (surface.GetType() != GeomAbs_Cylinder) return false;
    const gp_Pnt middle = surface.Value((surface.FirstUParameter() + surface.LastUParameter()) / 2.0,
                                        (surface.FirstVParameter() + surface.LastVParameter()) / 2.0);
    // Directions from the axis to the parent's and the child's planes. A
    // fold whose inside is a sharp edge has its axis on the inside skins:
    // where a flange was traced on that skin, its arc starts on the other
    // skin, on the side of the plane the bend face lies on.
    auto towards = [&](const Placed& pl, gp_Vec& d) {
        const double n = pl.normal.Magnitude();
        if (n < 1e-12) return false;
        const gp_Vec unit = pl.normal / n;
        double f = gp_Vec(P, pl.planePoint).Dot(unit);
        if (std::fabs(f) < 1e-9) f = gp_Vec(P, middle).Dot(unit);
        if (std::fabs(f) < 1e-9) return false;
        d = f > 0.0 ? unit : -unit;
        return true;
    };
    gp_Vec toChild;
    if (!towards(parent, out.toParent) || !towards(child, toChild)) return false;
    out.P = P;
    out.u = u;
    // The sense of the arc from the parent's side: that of the face's middle.
    out.side = u.Crossed(out.toParent);
    gp_Vec radial(P, middle);
    radial -= u * radial.Dot(u);
    double sense = radial.Dot(out.side);
    if (std::fabs(sense) < 1e-9 * std::max(1.0, radial.Magnitude())) sense = toChild.Dot(out.side);
    if (std::fabs(sense) < 1e-12) return false;
    out.sense = sense > 0.0 ? 1.0 : -1.0;
    out.arc = out.arc_angle(toChild);
    const double fold = std::hypot(e.x - a.x, e.y - a.y);
    if (!(out.arc > 1e-6) || !(fold > 1e-9)) return false;
    out.a = a;
    out.along = MvFlatPoint{(e.x - a.x) / fold, (e.y - a.y) / fold};
    out.m = m;
    out.BA = BA;
    return true;
}

// The faces of a bend's cylinder to unroll: of its inner and its outer
// cylinder, the one whose edges meet the faces both flanges were traced on,
// so its corners are the contours' corners; every face of that cylinder
// (an exporter may split it).
std::vector<TopoDS_Face> bend_cylinder_faces(const FlatWork& w, const MvGraphBend& bend, const Placed& parent,
                                             const Placed& child) {
    std::vector<TopoDS_Face> faces;
    int touching = -1;
    for (int d : bend.sourceRawBendIds) {
        if (d < 0 || static_cast<size_t>(d) >= w.rawBends.size()) continue;
        const BendDraft& raw = w.rawBends[d];
        for (int k = 0; k < 2; ++k) {
            const TopoDS_Face& chosen = k == 0 ? raw.innerFace : raw.outerFace;
            if (chosen.IsNull()) continue;
            std::vector<TopoDS_Face> cylinder = k == 0 ? raw.innerFaces : raw.outerFaces;
            if (cylinder.empty()) cylinder.push_back(chosen);
            int n = 0;
            for (const Placed* pl : {&parent, &child})
                for (const TopoDS_Face& f : cylinder)
                    if (touches_wall(f, pl->wall, w.edgeFaces)) {
                        ++n;
                        break;
                    }
            if (n > touching) {
                touching = n;
                faces = cylinder;
            }
        }
    }
    return faces;
}

// One face of the bend's cylinder unrolled: its outer wire, edge by edge,
// curved edges followed, and its corners on a flange's contour taken at
// that corner. Empty when the face cannot be walked.
std::vector<MvFlatPoint> unrolled_face(const BendUnroll& roll, const TopoDS_Face& face, const Placed& parent,
                                       const Placed& child, const std::vector<MvFlatPoint>& strip) {
    std::vector<MvFlatPoint> none;
    const TopoDS_Wire outer = ShapeAnalysis::OuterWire(face);
    if (outer.IsNull()) return none;
    struct EdgePoints {
        MvFlatPoint start;
        std::vector<MvFlatPoint> inner;
        bool childSide = false;  // the start lies nearer the child's side of the arc
    };
    std::vector<EdgePoints> edges;
    try {
        for (BRepTools_WireExplorer we(outer, face); we.More(); we.Next()) {
            const TopoDS_Edge& edge = we.Current();
            if (BRep_Tool::Degenerated(edge) || !BRep_Tool::IsGeometric(edge)) continue;
            // An arc about the bend's axis unrolls straight across the
            // allowance: its ends are enough.
            const BRepAdaptor_Curve curve(edge);
            const bool across = curve.GetType() == GeomAbs_Circle &&
                                std::fabs(gp_Vec(curve.Circle().Axis().Direction()).Dot(roll.u)) > 1.0 - 1e-9;
            gp_Pnt start;
            const std::vector<gp_Pnt> inner = wire_edge_points(edge, start, !across);
            double fraction = 0.0;
            EdgePoints ep{roll.at(start, fraction), {}, false};
            ep.childSide = fraction > 0.5;
            for (const gp_Pnt& p : inner) ep.inner.push_back(roll.at(p, fraction));
            edges.push_back(std::move(ep));
        }
    } catch (const Standard_Failure&) {
        return none;
    }
    if (edges.size() < 2) return none;

    // Corners on a flange's contour take that corner itself, and where that
    // is a corner of the allowance strip on the contours' joining grid, the
    // strip's corner: a square-cut bend is its strip exactly.
    // A corner takes only a corner of the flange on its own side of the arc:
    // across a shallow fold the two flanges lie less than the snap apart.
    for (EdgePoints& ep : edges) {
        double best = kZoneSnap;
        for (const MvFlatPoint& q : ep.childSide ? child.outline : parent.outline) {
            const double d = std::hypot(q.x - ep.start.x, q.y - ep.start.y);
            if (d <= best) {
                best = d;
                ep.start = q;
            }
        }
        for (const MvFlatPoint& q : strip)
            if (flat_join_key(q) == flat_join_key(ep.start)) ep.start = q;
    }
    std::vector<MvFlatPoint> out;
    for (size_t i = 0; i < edges.size(); ++i) {
        const MvFlatPoint& from = edges[i].start;
        const MvFlatPoint& to = edges[(i + 1) % edges.size()].start;
        out.push_back(from);
        bool straight = true;
        for (const MvFlatPoint& q : edges[i].inner)
            if (segment_distance(q, from, to) > kCurveChord) straight = false;
        if (!straight) out.insert(out.end(), edges[i].inner.begin(), edges[i].inner.end());
    }
    // Repeated points (an edge shorter than the grid) are one corner.
    std::vector<MvFlatPoint> zone;
    for (const MvFlatPoint& q : out)
        if (zone.empty() || std::hypot(q.x - zone.back().x, q.y - zone.back().y) > 1e-9) zone.push_back(q);
    while (zone.size() > 1 && std::hypot(zone.front().x - zone.back().x, zone.front().y - zone.back().y) <= 1e-9)
        zone.pop_back();
    if (zone.size() < 3 || !(flat_contour_area(zone) > 0.5e-9)) return none;
    return zone;
}

// The outline of a radiused bend's own cylinder unfolded into the flat
// between the two flanges it joins (BendUnroll); the faces of a cylinder
// split into several are unrolled each and joined along the edges they
// share. Empty for a sharp bend or when the arc cannot be measured.
std::vector<MvFlatPoint> bend_zone_outline(const FlatWork& w, const MvGraphBend& bend, const Placed& parent,
                                           const Placed& child, const gp_Pnt& P, const gp_Vec& u,
                                           const MvFlatPoint& a, const MvFlatPoint& e, const MvFlatPoint& m,
                                           double BA, const std::vector<MvFlatPoint>& strip) {
    std::vector<MvFlatPoint> none;
    if (bend.type == "SHARP_BEND" || !std::isfinite(BA)) return none;
    const std::vector<TopoDS_Face> faces = bend_cylinder_faces(w, bend, parent, child);
    if (faces.empty()) return none;
    BendUnroll roll;
    if (!bend_unroll_frame(faces.front(), parent, child, P, u, a, e, m, BA, roll)) return none;
    // A piece that cannot be unrolled or joined leaves the first face alone.
    std::vector<std::vector<MvFlatPoint>> pieces{unrolled_face(roll, faces.front(), parent, child, strip)};
    if (pieces.front().empty() || faces.size() == 1) return pieces.front();
    for (size_t k = 1; k < faces.size(); ++k) {
        pieces.push_back(unrolled_face(roll, faces[k], parent, child, strip));
        if (pieces.back().empty()) return pieces.front();
    }
    std::vector<MvFlatPoint> joined;
    return merge_touching_contours(pieces, joined) ? joined : pieces.front();
}

}  // namespace

// The point of the fold about which a sharp bend turns: on the line where
// the two flanges' inner skins meet (the skins facing each other), next to
// the bend's own origin. Which raw pair of skins the graph kept for a sharp
// fold depends on the order in which the kernel lists the faces (inner pair,
// outer pair or a crossed pair, up to one thickness apart); turning about the
// inner corner makes the unfolding independent of that choice. Radiused
// bends turn about their cylinder axis, which is the same for every pair.
gp_Pnt bend_fold_point(const FlatWork& w, const MvGraphBend& bend) {
    const gp_Pnt P(bend.origin[0], bend.origin[1], bend.origin[2]);
    if (bend.type != "SHARP_BEND" || bend.sourceRawBendIds.empty()) return P;
    const int d = bend.sourceRawBendIds.front();
    if (d < 0 || static_cast<size_t>(d) >= w.rawBends.size() || static_cast<size_t>(2 * d + 1) >= w.sides.size())
        return P;
    const BendDraft& raw = w.rawBends[d];
    // Directions from the fold into each flange.
    gp_Vec intoA, intoB;
    if (w.sides[2 * d].flange == bend.flangeA) {
        intoA = raw.sideOffsets[0];
        intoB = raw.sideOffsets[1];
    } else {
        intoA = raw.sideOffsets[1];
        intoB = raw.sideOffsets[0];
    }
    if (intoA.Magnitude() < 1e-9 || intoB.Magnitude() < 1e-9) return P;

    // Of a flange's skins, the inner one lies farthest towards the other flange.
    auto inner_plane = [&](int flange, const gp_Vec& towardsOther, gp_Vec& n, double& h) {
        bool found = false;
        double best = -1e99;
        for (const PlaneSeed& s : w.sides) {
            if (s.flange != flange || s.normal.Magnitude() < 1e-9) continue;
            gp_Vec ns = s.normal / s.normal.Magnitude();
            if (ns.Dot(towardsOther) < 0) ns.Reverse();
            const double level = ns.Dot(gp_Vec(s.origin.XYZ()));
            if (!found || level > best + 1e-9) {
                found = true;
                best = level;
                n = ns;
                h = level;
            }
        }
        return found;
    };
    gp_Vec nA, nB;
    double hA = 0.0, hB = 0.0;
    if (!inner_plane(bend.flangeA, intoB, nA, hA) || !inner_plane(bend.flangeB, intoA, nB, hB)) return P;

    // The point of both planes nearest to P.
    const double ab = nA.Dot(nB);
    const double det = 1.0 - ab * ab;
    if (det < 1e-9) return P;
    const double rA = hA - nA.Dot(gp_Vec(P.XYZ()));
    const double rB = hB - nB.Dot(gp_Vec(P.XYZ()));
    const double alpha = (rA - ab * rB) / det;
    const double beta = (rB - ab * rA) / det;
    const gp_Pnt X = P.Translated(nA * alpha + nB * beta);
    // A corner farther away than a few thicknesses is not this fold's corner.
    if (X.Distance(P) > 3.0 * std::fmax(w.t, 1.0)) return P;
    return X;
}

MvFlatPoint map_local(const Placed& pl, const gp_Pnt& p) {
    gp_Pnt q = p;
    for (const SpinStep& s : pl.chain) q = rotate(q, s);
    const gp_Vec v(pl.origin, q);
    return MvFlatPoint{v.Dot(pl.xAxis) + pl.offsetX, v.Dot(pl.yAxis) + pl.offsetY};
}

double rotation_plane_residual(double angle, const gp_Vec& axis, const gp_Pnt& axisPoint,
                               const std::vector<gp_Pnt>& pts, const Placed& ref) {
    if (pts.empty()) return 0.0;
    const SpinStep s{axis, axisPoint, angle};
    double sum = 0.0;
    for (const gp_Pnt& p : pts) sum += std::fabs(ref.normal.Dot(gp_Vec(ref.planePoint, rotate(p, s))));
    return sum / static_cast<double>(pts.size());
}

namespace {

// 1. Root: the largest flange, the lowest id among equals.
int choose_root(const MvSheetGraph& g) {
    int root = 0;
    for (size_t f = 1; f < g.flanges.size(); ++f)
        if (g.flanges[f].area > g.flanges[root].area) root = static_cast<int>(f);
    return root;
}

// 2. Spanning tree, breadth first from the root: each flange's parent and
// the bend it is reached through; those bends are the traversal edges.
void span_tree(FlatWork& w, MvSheetGraph& g, int root) {
    const size_t nf = g.flanges.size(), nb = g.bends.size();
    w.parentFlange[root] = root;
    std::vector<int> queue{root};
    for (size_t qi = 0; qi < queue.size(); ++qi) {
        const int f = queue[qi];
        w.placementOrder.push_back(f);
        for (int bid : g.flanges[f].bendIds) {
            if (bid < 0 || static_cast<size_t>(bid) >= nb) continue;
            MvGraphBend& bend = g.bends[bid];
            const int other = bend.flangeA == f ? bend.flangeB : bend.flangeA;
            if (other < 0 || static_cast<size_t>(other) >= nf) continue;
            if (w.parentFlange[other] != -1) continue;
            w.parentFlange[other] = f;
            w.parentBend[other] = bid;
            bend.traversalEdge = true;
            queue.push_back(other);
        }
    }
}

// 3. Each flange's seed: its side of the largest area.
void choose_seeds(FlatWork& w, size_t nf) {
    for (size_t i = 0; i < w.sides.size(); ++i) {
        const int f = w.sides[i].flange;
        if (f < 0 || static_cast<size_t>(f) >= nf) continue;
        const int kept = w.flangeSeeds[f];
        if (kept < 0 || w.sides[i].area > w.sides[kept].area) w.flangeSeeds[f] = static_cast<int>(i);
    }
}

// The flange's outline and its openings, traced around the side's face and
// mapped into the flat through the placement.
void seat_outline(const FlatWork& w, int sideIndex, Placed& pl) {
    const PlaneSeed& s = w.sides[sideIndex];
    pl.side = sideIndex;
    const WallLoops loops = wall_loops(s.face, s.normal, s.origin, w.edgeFaces, w.rawBends);
    pl.outline = map_all(pl, loops.outline);
    pl.wall = loops.faces;
    pl.holes.clear();
    for (const std::vector<gp_Pnt>& h : loops.holes) pl.holes.push_back(map_all(pl, h));
}

// The root stays where it lies, seen in the frame of its seed's plane.
void seat_root_flange(FlatWork& w, int root) {
    if (w.flangeSeeds[root] < 0) return;
    const PlaneSeed& s = w.sides[w.flangeSeeds[root]];
    Placed& pl = w.placements[root];
    pl.normal = s.normal;
    pl.planePoint = s.origin;
    pl.origin = s.origin;
    const PlaneFrame frame = s.normal.Magnitude() > 1e-12 ? plane_frame(gp_Dir(s.normal))
                                                          : PlaneFrame{gp_Dir(1, 0, 0), gp_Dir(0, 1, 0)};
    pl.xAxis = gp_Vec(frame.u);
    pl.yAxis = gp_Vec(frame.v);
    pl.placed = true;
    seat_outline(w, w.flangeSeeds[root], pl);
}

// Outer-wire samples per side, taken once.
class SidePoints {
public:
    explicit SidePoints(const FlatWork& w) : w_(w), points_(w.sides.size()), sampled_(w.sides.size(), false) {}
    const std::vector<gp_Pnt>& of(size_t i) {
        if (!sampled_[i]) {
            points_[i] = outer_points(w_.sides[i].face);
            sampled_[i] = true;
        }
        return points_[i];
    }

private:
    const FlatWork& w_;
    std::vector<std::vector<gp_Pnt>> points_;
    std::vector<bool> sampled_;
};

// The mean flat position of the points through the placement; (0, 0)
// without points.
MvFlatPoint mean_flat_point(const Placed& pl, const std::vector<gp_Pnt>& pts) {
    double cx = 0.0, cy = 0.0;
    for (const gp_Pnt& q : pts) {
        const MvFlatPoint m = map_local(pl, q);
        cx += m.x;
        cy += m.y;
    }
    if (!pts.empty()) {
        cx /= static_cast<double>(pts.size());
        cy /= static_cast<double>(pts.size());
    }
    return MvFlatPoint{cx, cy};
}

// The placement of a flange reached from `parent` by turning its points by
// `angle` about the bend's axis (u through P): the parent's frame and offsets.
Placed turned_from(const Placed& parent, const gp_Vec& u, const gp_Pnt& P, double angle) {
    Placed pl;
    pl.xAxis = parent.xAxis;
    pl.yAxis = parent.yAxis;
    pl.origin = parent.origin;
    pl.chain.push_back(SpinStep{u, P, angle});
    pl.chain.insert(pl.chain.end(), parent.chain.begin(), parent.chain.end());
    pl.offsetX = parent.offsetX;
    pl.offsetY = parent.offsetY;
    return pl;
}

// The plane a side `si` of the child must come to lie in: where the side is
// one of this bend's own, its partner on the parent `p` (a raw bend's two
// sides lie on one skin of each sheet); else the parent's traced plane.
// Which of a flange's skins was traced follows the largest side, and the two
// skins of a plain flange have one area.
Placed seat_plane(const FlatWork& w, const MvGraphBend& bend, size_t si, int p, const Placed& traced) {
    Placed seat;
    seat.normal = traced.normal;
    seat.planePoint = traced.planePoint;
    const int d = w.sides[si].rawBendIndex;
    if (d < 0 ||
        std::find(bend.sourceRawBendIds.begin(), bend.sourceRawBendIds.end(), d) == bend.sourceRawBendIds.end())
        return seat;
    const size_t other = static_cast<size_t>(2 * d + 1 - w.sides[si].sideIndex);
    if (other >= w.sides.size() || w.sides[other].flange != p) return seat;
    seat.normal = w.sides[other].normal;
    seat.planePoint = w.sides[other].origin;
    return seat;
}

// The rotation chosen for a child flange among the trials.
struct Rotation {
    double residual = 1e9;
    bool isRotation = true;  // by the bend's rotation angle, not its included angle
    double angle = 0.0;
    int side = -1;
    bool outside = false;
    double score = 1e9;      // the smallest residual of the included-angle trials
};

// Trial rotations of flange f, side by side: by the included angle or by
// the rotation angle, each both ways. A trial that seats a side in its plane
// and leaves it outside the parent's material wins.
Rotation choose_rotation(const FlatWork& w, const MvGraphBend& bend, int f, int p, const Placed& parent,
                         const gp_Vec& u, const gp_Pnt& P, double rot, double inc, SidePoints& samples) {
    const double t = w.t;
    Rotation best;
    best.angle = rot;
    for (size_t si = 0; si < w.sides.size(); ++si) {
        if (w.sides[si].flange != f) continue;
        const std::vector<gp_Pnt>& pts = samples.of(si);
        if (pts.size() <= 2) continue;
        const Placed seat = seat_plane(w, bend, si, p, parent);
        best.score = std::fmin(best.score, std::fmin(rotation_plane_residual(inc, u, P, pts, seat),
                                                     rotation_plane_residual(-inc, u, P, pts, seat)));
        const struct {
            double angle;
            bool isRotation;
        } candidates[4] = {{inc, false}, {-inc, false}, {rot, true}, {-rot, true}};
        for (const auto& c : candidates) {
            if (std::fabs(c.angle) < 1e-9) continue;
            const double r = rotation_plane_residual(c.angle, u, P, pts, seat);
            const MvFlatPoint centre = mean_flat_point(turned_from(parent, u, P, c.angle), pts);
            // An opening of the parent (the cutout a tab was bent out of) is
            // outside its material.
            const bool outside = parent.outline.size() < 3 ||
                                 !point_in_flat_region(centre.x, centre.y, parent.outline, parent.holes);

            bool better;
            if (outside && best.outside)
                better = r < best.residual - 1e-9;
            else if (outside != best.outside)
                better = outside;
            else
                better = r < best.residual;
            bool take = better;
            if (outside && best.outside && c.isRotation && !best.isRotation)
                take = r < 0.5 || better || std::fabs(r - t) <= std::fmax(0.35 * t, 0.55);
            if (take) {
                best.residual = r;
                best.isRotation = c.isRotation;
                best.angle = c.angle;
                best.outside = outside;
                best.side = static_cast<int>(si);
            }
        }
    }
    return best;
}

// The bend records the rotation it was unfolded with; where that is not its
// rotation angle, its allowance, setback and deduction follow the angle used.
void record_rotation(MvGraphBend& bend, const Rotation& chosen, double rot, double t, double k) {
    bend.placementResidual = chosen.residual;
    bend.placementScore = chosen.score;
    bend.appliedUnfoldDeg = std::fabs(chosen.angle) * 180.0 / kPi;
    if (std::fabs(std::fabs(chosen.angle) - rot) <= 1e-6) {
        bend.evidence += "; applied bendRotationAngle";
    } else {
        set_fold_values(bend, std::fabs(chosen.angle), t, k);
        bend.evidence +=
            "; placement uses includedInsideAngle because that rotation seats the flange in the parent "
            "plane and leaves it outside the parent contour. bendRotationAngle is unchanged";
    }
}

// 4. One child flange f, placed through the bend that reaches it from its
// parent: turned into the parent's plane, shifted across the fold line by
// the allowance; its bend's strip, rigid gap, unrolled face and bend line.
void place_child(FlatWork& w, MvFlatBuild& b, int f, SidePoints& samples) {
    MvSheetGraph& g = b.graph;
    MvFlatPattern& flat = b.flat;
    const double t = w.t;
    const int p = w.parentFlange[f];
    const int bid = w.parentBend[f];
    if (w.flangeSeeds[f] < 0 || p < 0 || bid < 0 || !w.placements[p].placed) return;
    const Placed parent = w.placements[p];
    MvGraphBend& bend = g.bends[bid];

    const gp_Vec u = normalized_or_same(gp_Vec(bend.axis[0], bend.axis[1], bend.axis[2]));
    const gp_Pnt P = bend_fold_point(w, bend);
    const double rot = bend.bendRotationAngle * kPi / 180.0;
    const double inc = bend.includedInsideAngle * kPi / 180.0;

    Rotation chosen = choose_rotation(w, bend, f, p, parent, u, P, rot, inc, samples);
    if (chosen.side < 0) {
        chosen.side = w.flangeSeeds[f];
        chosen.angle = rot;
    }
    record_rotation(bend, chosen, rot, t, w.k);

    const PlaneSeed& side = w.sides[chosen.side];
    Placed T = turned_from(parent, u, P, chosen.angle);
    T.normal = side.normal;
    T.planePoint = side.origin;
    const MvFlatPoint centre = mean_flat_point(T, samples.of(chosen.side));

    // Fold line in the flat. A bend's origin is the start of its contact
    // along its own axis (a radiused bend's: where its inner cylinder
    // starts; a sharp bend's: the start of its first contact interval), so
    // the bend runs from there along +axis for its length. Which way the
    // parent's outline has more vertices near the line says nothing about
    // it: tabs, reliefs and notches on the same edge line put vertices
    // beyond either end.
    const double L = bend.length >= 1.0 ? bend.length : 1.0;
    const MvFlatPoint a = map_local(parent, P);
    const MvFlatPoint e = map_local(parent, P.Translated(u * L));

    // Fold normal towards the child.
    MvFlatPoint m{0.0, 1.0};
    const double dx = e.x - a.x;
    const double dy = e.y - a.y;
    const double dl = std::hypot(dx, dy);
    if (dl > 1e-6) {
        m = MvFlatPoint{-dy / dl, dx / dl};
        if ((centre.x - a.x) * m.x + (centre.y - a.y) * m.y < 0) m = MvFlatPoint{-m.x, -m.y};
    }

    const double BA = bend.bendAllowance;
    T.offsetX = parent.offsetX + BA * m.x;
    T.offsetY = parent.offsetY + BA * m.y;
    w.allowanceStrips[bid] = {a, e, {e.x + BA * m.x, e.y + BA * m.y}, {a.x + BA * m.x, a.y + BA * m.y}};

    T.placed = true;
    seat_outline(w, chosen.side, T);

    double childMin = 1e99;
    for (const MvFlatPoint& q : T.outline) childMin = std::fmin(childMin, (q.x - a.x) * m.x + (q.y - a.y) * m.y);
    double parentMax = -1e99;
    for (const MvFlatPoint& q : parent.outline)
        parentMax = std::fmax(parentMax, (q.x - a.x) * m.x + (q.y - a.y) * m.y);
    w.rigidGaps[bid] = childMin - parentMax - BA;

    w.bendZones[bid] = bend_zone_outline(w, bend, parent, T, P, u, a, e, m, BA, w.allowanceStrips[bid]);
    w.placements[f] = std::move(T);

    const MvFlatPoint s0{a.x + BA / 2.0 * m.x, a.y + BA / 2.0 * m.y};
    const MvFlatPoint s1{e.x + BA / 2.0 * m.x, e.y + BA / 2.0 * m.y};
    flat.bendLines.push_back(s0);
    flat.bendLines.push_back(s1);
    flat.flatBendLines.push_back(MvFlatBendLine{bend.id, s0, s1});
    flat.placedBendLines += 1;
}

}  // namespace

void unfold_sheet_graph(FlatWork& w, MvFlatBuild& b) {
    MvSheetGraph& g = b.graph;
    const size_t nf = g.flanges.size();
    const size_t nb = g.bends.size();

    w.placements.assign(nf, Placed{});
    w.parentFlange.assign(nf, -1);
    w.parentBend.assign(nf, -1);
    w.placementOrder.clear();
    w.flangeSeeds.assign(nf, -1);
    w.allowanceStrips.assign(nb, {});
    w.bendZones.assign(nb, {});
    w.rigidGaps.assign(nb, 0.0);
    if (nf != 0) {
        w.root = choose_root(g);
        span_tree(w, g, w.root);
        choose_seeds(w, nf);
        seat_root_flange(w, w.root);
        SidePoints samples(w);
        for (size_t oi = 1; oi < w.placementOrder.size(); ++oi) place_child(w, b, w.placementOrder[oi], samples);
        // 5. Counts.
        for (const Placed& pl : w.placements)
            if (pl.placed) b.flat.placedFlanges += 1;
    }
    w.featuresStartMs = mv_now_ms();
    b.placementMs = w.featuresStartMs - w.placementStartMs;
}

}  // namespace morvane
