// Radiused bends: pairs of coaxial cylinders one sheet thickness apart, each
// with two flange planes tangent to the inner cylinder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <ShapeAnalysis.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Pln.hxx>

#include "analysis/analysis_stages.h"
#include "flat/flat_work.h"

namespace morvane {

std::string fixed_text(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

bool same_face(const TopoDS_Shape& a, const TopoDS_Shape& b) {
    return !a.IsNull() && !b.IsNull() && a.IsSame(b);
}

const char* surface_kind_name(const TopoDS_Face& face) {
    BRepAdaptor_Surface s(face, Standard_False);
    switch (s.GetType()) {
        case GeomAbs_Plane: return "plane";
        case GeomAbs_Cylinder: return "cylinder";
        case GeomAbs_Cone: return "cone";
        case GeomAbs_Torus: return "torus";
        case GeomAbs_BezierSurface: return "bezier";
        case GeomAbs_BSplineSurface: return "bspline";
        default: return "other";
    }
}

void neighbors_of(const TopoDS_Face& face, const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces,
                  std::vector<TopoDS_Face>& out) {
    for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
        const Standard_Integer idx = edgeFaces.FindIndex(ex.Current());
        if (idx == 0) continue;
        for (TopTools_ListOfShape::Iterator it(edgeFaces.FindFromIndex(idx)); it.More(); it.Next()) {
            const TopoDS_Shape& g = it.Value();
            if (g.ShapeType() != TopAbs_FACE || same_face(g, face)) continue;
            bool known = false;
            for (const TopoDS_Face& f : out) {
                if (same_face(f, g)) {
                    known = true;
                    break;
                }
            }
            if (!known) out.push_back(TopoDS::Face(g));
        }
    }
}

double face_area(const TopoDS_Face& face, const gp_Vec& normal, const gp_Pnt& origin) {
    if (normal.Magnitude() < 1e-12) return 0.0;
    const TopoDS_Wire outer = ShapeAnalysis::OuterWire(face);
    if (outer.IsNull()) return 0.0;
    const PlaneFrame fr = plane_frame(gp_Dir(normal));
    const gp_Vec u(fr.u), v(fr.v);
    std::vector<std::pair<double, double>> pts;
    for (BRepTools_WireExplorer we(outer, face); we.More(); we.Next()) {
        const gp_Vec d(origin, BRep_Tool::Pnt(we.CurrentVertex()));
        pts.emplace_back(d.Dot(u), d.Dot(v));
    }
    if (pts.size() < 3) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto& p = pts[i];
        const auto& q = pts[(i + 1) % pts.size()];
        sum += p.first * q.second - q.first * p.second;
    }
    return 0.5 * std::abs(sum);
}

double face_vertex_axis_span(const TopoDS_Face& face, const gp_Pnt& origin, const gp_Vec& axis,
                             double& lo, double& hi) {
    lo = 1e99;
    hi = -1e99;
    bool any = false;
    for (TopExp_Explorer ex(face, TopAbs_VERTEX); ex.More(); ex.Next()) {
        const double s = gp_Vec(origin, BRep_Tool::Pnt(TopoDS::Vertex(ex.Current()))).Dot(axis);
        lo = std::min(lo, s);
        hi = std::max(hi, s);
        any = true;
    }
    return any ? hi - lo : 0.0;
}

void list_cylinders(FlatWork& w) {
    w.edgeFaces.Clear();
    w.cyls.clear();
    TopExp::MapShapesAndAncestors(w.shape, TopAbs_EDGE, TopAbs_FACE, w.edgeFaces);
    for (TopExp_Explorer ex(w.shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& face = TopoDS::Face(ex.Current());
        if (BRepAdaptor_Surface(face, Standard_False).GetType() != GeomAbs_Cylinder) continue;
        const BRepAdaptor_Surface s(face, Standard_True);  // bounded: the axial span
        const gp_Cylinder c = s.Cylinder();
        Cyl cy;
        cy.face = face;
        cy.radius = c.Radius();
        cy.axisPoint = c.Axis().Location();
        cy.axis = gp_Vec(c.Axis().Direction());
        cy.axialSpan = std::abs(s.LastVParameter() - s.FirstVParameter());
        w.cyls.push_back(cy);
    }
}

namespace {

constexpr double kPi = 3.141592653589793;

double distance_from_line(const gp_Pnt& p, const gp_Pnt& linePoint, const gp_Vec& dir) {
    const gp_Vec w(linePoint, p);
    return (w - dir * w.Dot(dir)).Magnitude();
}

double angle_deg(const gp_Vec& a, const gp_Vec& b) {
    const double c = std::clamp(a.Dot(b) / (a.Magnitude() * b.Magnitude()), -1.0, 1.0);
    return std::acos(c) * 180.0 / kPi;
}

// A plane that may be a flange side of a raw bend: its plane, its
// perpendicular offset from the bend's axis and how far it misses touching
// the cylinder it must be tangent to.
struct SideCandidate {
    TopoDS_Face face;
    gp_Vec normal;
    gp_Pnt origin;
    gp_Vec offset;
    double miss = 0.0;
    double area = -1.0;  // face_area, once asked for
};

double candidate_area(SideCandidate& c) {
    if (c.area < 0.0) c.area = face_area(c.face, c.normal, c.origin);
    return c.area;
}

// How far a flange plane may lie from the cylinder it is tangent to: 0.8 mm,
// but less than half the radius. A plane nearer the axis than that cuts
// through the bend (a cut along the fold near its end), whatever its
// distance in millimetres, and its offset from the axis names no side.
double tangent_slack(double radius) { return std::min(0.8, 0.5 * radius); }

// The cylinder a flange side must touch: its radius about the bend axis and
// the words that name it in a refusal ("inner cylinder", "inner radius").
struct Touched {
    double radius;
    const char* cylinderName;
    const char* radiusName;
};

// The geometric tests of a flange side: a plane whose normal is
// perpendicular to the bend axis and which touches the cylinder `touched`.
bool side_candidate(const BendDraft& d, const Touched& touched, const TopoDS_Face& face, SideCandidate& c,
                    std::string& reason) {
    const double radius = touched.radius;
    const char* cylinderName = touched.cylinderName;
    const char* radiusName = touched.radiusName;
    BRepAdaptor_Surface s(face, Standard_False);
    if (s.GetType() != GeomAbs_Plane) {
        reason = std::string(surface_kind_name(face)) + " is not a flange plane";
        return false;
    }
    const gp_Pln pln = s.Plane();
    const gp_Vec n(pln.Axis().Direction());
    const double e = std::abs(n.Dot(d.axis));
    if (e > 0.08) {
        reason = "plane normal is not perpendicular to the bend axis, |n\xc2\xb7" "axis|=" +
                 fixed_text(e, 3);
        return false;
    }
    const gp_Pnt p = pln.Location();
    const double f = gp_Vec(d.origin, p).Dot(n);
    const double dist = std::abs(f);
    if (std::abs(dist - radius) > tangent_slack(radius)) {
        reason = std::string("plane is not tangent to the ") + cylinderName + ", distance " + fixed_text(dist, 2) +
                 " mm, " + radiusName + " " + fixed_text(radius, 2) + " mm";
        return false;
    }
    c.face = face;
    c.normal = n;
    c.origin = p;
    c.offset = n * f;
    c.miss = std::abs(dist - radius);
    return true;
}

// Keeps the candidate as the next side of the raw bend unless it lies on the
// side of one already kept (offsets less than `minAngleDeg` apart) or is
// that side's face; otherwise `reason` says why not.
bool take_side(BendDraft& d, const std::vector<BendDraft>& rawBends, SideCandidate& c,
               double minAngleDeg, std::string& reason) {
    if (d.sideCount >= 2) {
        reason = "not needed; two sides already kept";
        return false;
    }
    if (d.sideCount == 1) {
        const gp_Vec& first = d.sideOffsets[0];
        if (first.Magnitude() < 1e-9 || c.offset.Magnitude() < 1e-9 || angle_deg(first, c.offset) < minAngleDeg) {
            reason = "plane lies on the same side as the first flange";
            return false;
        }
        if (same_face(d.sides[0].face, c.face)) {
            reason = "plane is already a side of this bend";
            return false;
        }
    }
    PlaneSeed& seed = d.sides[d.sideCount];
    seed.face = c.face;
    seed.normal = c.normal;
    seed.origin = c.origin;
    seed.area = candidate_area(c);
    seed.rawBendIndex = static_cast<int>(rawBends.size());
    seed.sideIndex = d.sideCount;
    seed.flange = -1;
    d.sideOffsets[d.sideCount] = c.offset;
    ++d.sideCount;
    reason.clear();
    return true;
}

// The sides of a raw bend among the faces next to its cylinder. Every face
// is judged first; of those that pass, the ones that touch the cylinder most
// closely (then the larger ones) are kept first, so the order in which the
// kernel lists the faces does not decide which plane becomes a side. `reasons` receives, per face,
// why it was not kept ("" when it was).
void choose_sides(BendDraft& d, const std::vector<BendDraft>& rawBends, const std::vector<TopoDS_Face>& faces,
                  const Touched& touched, double minAngleDeg, std::vector<std::string>& reasons) {
    reasons.assign(faces.size(), std::string());
    std::vector<SideCandidate> cands(faces.size());
    std::vector<size_t> order;
    for (size_t i = 0; i < faces.size(); ++i)
        if (side_candidate(d, touched, faces[i], cands[i], reasons[i])) order.push_back(i);
    // Misses on a 1e-6 mm grid, so that rounding does not choose between two
    // faces of one plane; of those the larger face first.
    std::vector<long long> grid(faces.size(), 0);
    for (size_t i : order) grid[i] = std::llround(cands[i].miss * 1e6);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (grid[a] != grid[b]) return grid[a] < grid[b];
        return candidate_area(cands[a]) > candidate_area(cands[b]) + 1e-9;
    });
    const int first = d.sideCount;
    std::vector<size_t> kept;
    for (size_t i : order)
        if (take_side(d, rawBends, cands[i], minAngleDeg, reasons[i])) kept.push_back(i);
    // Kept in the order of the faces: which side is the first names the
    // flanges.
    if (first == 0 && kept.size() == 2 && kept[1] < kept[0]) {
        std::swap(d.sides[0], d.sides[1]);
        std::swap(d.sideOffsets[0], d.sideOffsets[1]);
        d.sides[0].sideIndex = 0;
        d.sides[1].sideIndex = 1;
    }
}

bool pushes_search(const TopoDS_Face& face, const gp_Vec& bendAxis) {
    BRepAdaptor_Surface s(face, Standard_False);
    switch (s.GetType()) {
        case GeomAbs_Plane:
        case GeomAbs_BezierSurface:
        case GeomAbs_BSplineSurface: return true;
        case GeomAbs_Cylinder:
            return std::abs(gp_Vec(s.Cylinder().Axis().Direction()).Dot(bendAxis)) >= 0.98;
        default: return false;
    }
}


// Overlap along the raw bend's axis of its own axial range [0, length] from
// its origin with the vertex range of `face`; negative when they lie apart.
double axial_overlap(const BendDraft& R, const TopoDS_Face& face) {
    const double n = R.axis.Magnitude();
    if (n < 1e-12) return 0.0;
    double lo, hi;
    face_vertex_axis_span(face, R.origin, R.axis / n, lo, hi);
    if (lo > hi) return 1.0;  // no vertices: nothing says the two lie apart
    const double rLo = std::min(0.0, R.length), rHi = std::max(0.0, R.length);
    return std::min(rHi, hi) - std::max(rLo, lo);
}

void fill_length_result(BendDraft& d, const char* label) {
    const double L = d.length;
    MvBendLengthResult& r = d.lengthResult;
    r.source = "CYLINDRICAL_BEND_TOPOLOGY";
    r.length = L;
    r.confidence = 0.9;
    r.bendAxisExtent = L;
    r.commonBoundaryLength = L;
    MvBendInterval iv;
    iv.start = 0.0;
    iv.end = L;
    iv.length = L;
    iv.confidence = 0.9;
    iv.sourceTopology = {label};
    r.intervals = {iv};
    double loA, hiA, loB, hiB;
    const double sA = face_vertex_axis_span(d.sides[0].face, d.origin, d.axis, loA, hiA);
    const double sB = face_vertex_axis_span(d.sides[1].face, d.origin, d.axis, loB, hiB);
    const double overlap = std::min(hiA, hiB) - std::max(loA, loB);
    r.flangeExtent = overlap > 0.0 ? overlap : std::max(sA, sB);
    if (L + 1.0 < r.flangeExtent)
        r.warnings.push_back(
            "flange vertex span along the bend axis exceeds the cylindrical contact length");
    d.flangeExtent = r.flangeExtent;
}

// A narrow bend (below 8 mm) must be at least this many thicknesses long:
// a strip left of a fold that was cut away, three thicknesses wide, holds
// no bend of its own.
constexpr double kNarrowBendThicknesses = 4.0;

// The sides of a bend between two cylinders lie at least this far apart
// about its axis (degrees); a second tangent plane nearer the first is
// another face of the same flange.
constexpr double kSideAngleDeg = 8.0;
// The sides of a fold with one bend cylinder touch it along its two edges;
// planes less than this far apart (degrees) are one flange's faces. A jog of
// a few degrees is a fold.
constexpr double kFoldSideAngleDeg = 0.5;

// The axis point where the cylinder face itself starts along its axis:
// exporters may store the cylinder's location anywhere on the axis.
gp_Pnt axial_start(const Cyl& c) {
    double lo, hi;
    face_vertex_axis_span(c.face, c.axisPoint, c.axis, lo, hi);
    return lo <= hi ? c.axisPoint.Translated(c.axis * lo) : c.axisPoint;
}

// Whether two cylinder faces lie on one cylinder: one radius, one axis line.
bool one_surface(const Cyl& a, const Cyl& b) {
    constexpr double kSame = 1e-4;  // mm
    return std::abs(a.radius - b.radius) <= kSame && std::abs(a.axis.Dot(b.axis)) >= 1.0 - 1e-8 &&
           distance_from_line(b.axisPoint, a.axisPoint, a.axis) <= kSame;
}

// The faces that make up the cylinder of `cyls[first]`: those on its surface
// joined to it through shared edges (an exporter splits a cylinder at its
// surface's seam, or wherever it likes), `first` itself first, the others in
// list order. Faces of one surface that do not touch (two tabs folded on one
// line) are two cylinders.
std::vector<size_t> one_cylinder(const FlatWork& w, size_t first) {
    const std::vector<Cyl>& cyls = w.cyls;
    std::vector<size_t> members{first};
    std::vector<bool> taken(cyls.size(), false);
    taken[first] = true;
    for (size_t k = 0; k < members.size(); ++k) {
        std::vector<TopoDS_Face> around;
        neighbors_of(cyls[members[k]].face, w.edgeFaces, around);
        for (size_t j = 0; j < cyls.size(); ++j) {
            if (taken[j] || !one_surface(cyls[first], cyls[j])) continue;
            for (const TopoDS_Face& f : around) {
                if (!same_face(f, cyls[j].face)) continue;
                taken[j] = true;
                members.push_back(j);
                break;
            }
        }
    }
    std::sort(members.begin() + 1, members.end());
    return members;
}

// The extent of the faces of one cylinder along its axis (the union of
// their own axial ranges); one face's own span when it is whole.
double cylinder_span(const FlatWork& w, const std::vector<size_t>& members) {
    const Cyl& c = w.cyls[members.front()];
    if (members.size() == 1) return c.axialSpan;
    double lo = 1e99, hi = -1e99;
    for (size_t k : members) {
        const BRepAdaptor_Surface s(w.cyls[k].face, Standard_True);
        for (double v : {s.FirstVParameter(), s.LastVParameter()}) {
            const gp_Pnt p = w.cyls[k].axisPoint.Translated(w.cyls[k].axis * v);
            const double along = gp_Vec(c.axisPoint, p).Dot(c.axis);
            lo = std::min(lo, along);
            hi = std::max(hi, along);
        }
    }
    return hi - lo;
}

// The axis point where the first of the cylinder's faces starts along its
// axis: the bend's first corner, whichever of its faces it lies on.
gp_Pnt cylinder_start(const FlatWork& w, const std::vector<size_t>& members) {
    const Cyl& c = w.cyls[members.front()];
    if (members.size() == 1) return axial_start(c);
    double first = 1e99;
    for (size_t k : members) {
        double lo, hi;
        face_vertex_axis_span(w.cyls[k].face, c.axisPoint, c.axis, lo, hi);
        if (lo <= hi) first = std::min(first, lo);
    }
    return first < 1e98 ? c.axisPoint.Translated(c.axis * first) : c.axisPoint;
}

std::vector<TopoDS_Face> faces_of(const FlatWork& w, const std::vector<size_t>& members) {
    std::vector<TopoDS_Face> out;
    for (size_t k : members) out.push_back(w.cyls[k].face);
    return out;
}

// A raw bend already made repeats a candidate on the axis (point, axis) with
// this inner radius only where the two lie on one axis line and overlap
// along it: two tabs folded on one line at either end of an edge are two
// bends.
bool repeats_raw_bend(const std::vector<BendDraft>& rawBends, const gp_Vec& axis, const gp_Pnt& axisPoint,
                      double innerRadius, const TopoDS_Face& face) {
    for (const BendDraft& R : rawBends) {
        if (std::abs(R.axis.Dot(axis)) >= 0.98 && std::abs(R.innerRadius - innerRadius) <= 0.2 &&
            distance_from_line(axisPoint, R.origin, axis) < 1.0 && axial_overlap(R, face) > kAxialTouch)
            return true;
    }
    return false;
}

// When the faces next to the cylinder give fewer than two sides: the faces
// beyond them, up to three faces away across planes, free-form faces and
// cylinders along the bend (transition faces). Breadth first: the faces
// nearest the cylinder are judged first, so a face is never first met (and
// left) on a long way round before its short one.
void search_transition_sides(const FlatWork& w, BendDraft& d, const std::vector<TopoDS_Face>& direct,
                             const Touched& innerCylinder) {
    std::vector<TopoDS_Face> visited = d.innerFaces;
    visited.insert(visited.end(), d.outerFaces.begin(), d.outerFaces.end());
    std::vector<Hop> queue;
    for (const TopoDS_Face& nb : direct) queue.push_back(Hop{nb, 1});
    for (size_t next = 0; next < queue.size() && d.sideCount < 2; ++next) {
        const Hop hop = queue[next];
        bool seen = false;
        for (const TopoDS_Face& v : visited) {
            if (same_face(v, hop.face)) {
                seen = true;
                break;
            }
        }
        if (seen) continue;
        visited.push_back(hop.face);
        std::string reason;
        SideCandidate c;
        if (side_candidate(d, innerCylinder, hop.face, c, reason) &&
            take_side(d, w.rawBends, c, kSideAngleDeg, reason)) {
            d.transitionFaces = std::max(d.transitionFaces, hop.depth);
        } else if (hop.depth <= 2 && pushes_search(hop.face, d.axis)) {
            std::vector<TopoDS_Face> around;
            neighbors_of(hop.face, w.edgeFaces, around);
            for (const TopoDS_Face& f : around) queue.push_back(Hop{f, hop.depth + 1});
        }
    }
}

// Whether `edge` is the sharp inside edge of the fold `d` about the cylinder
// `cyl` (radius about t), whose sides are its outer skins: a straight edge
// along the axis, inside the cylinder, between two planes each parallel to
// one of the sides and one thickness inside it.
bool is_fold_edge(const FlatWork& w, const BendDraft& d, const Cyl& cyl, const TopoDS_Edge& edge,
                  TopoDS_Face foldFaces[2]) {
    const Standard_Integer idx = w.edgeFaces.FindIndex(edge);
    if (idx == 0 || BRep_Tool::Degenerated(edge)) return false;
    BRepAdaptor_Curve c(edge);
    if (c.GetType() != GeomAbs_Line) return false;
    if (std::abs(gp_Vec(c.Line().Direction()).Dot(d.axis)) < 0.998) return false;
    TopoDS_Vertex v1, v2;
    TopExp::Vertices(edge, v1, v2);
    if (v1.IsNull() || v2.IsNull()) return false;
    const gp_Pnt mid((BRep_Tool::Pnt(v1).XYZ() + BRep_Tool::Pnt(v2).XYZ()) * 0.5);
    if (distance_from_line(mid, d.origin, d.axis) >= cyl.radius) return false;
    for (int k = 0; k < 2; ++k) {
        const PlaneSeed& side = d.sides[k];
        const double depth = gp_Vec(side.origin, mid).Dot(side.normal);
        const double axisDepth = gp_Vec(side.origin, d.origin).Dot(side.normal);
        if (std::abs(std::abs(depth) - w.t) > 0.4 || depth * axisDepth <= 0.0) return false;
    }
    std::vector<TopoDS_Face> faces;
    for (TopTools_ListOfShape::Iterator it(w.edgeFaces.FindFromIndex(idx)); it.More(); it.Next()) {
        bool known = false;
        for (const TopoDS_Face& f : faces) known = known || same_face(f, it.Value());
        if (!known) faces.push_back(TopoDS::Face(it.Value()));
    }
    if (faces.size() != 2) return false;
    gp_Vec n[2];
    for (int k = 0; k < 2; ++k) {
        BRepAdaptor_Surface s(faces[k], Standard_False);
        if (s.GetType() != GeomAbs_Plane) return false;
        n[k] = gp_Vec(s.Plane().Axis().Direction());
    }
    const gp_Vec& s0 = d.sides[0].normal;
    const gp_Vec& s1 = d.sides[1].normal;
    auto parallel = [](const gp_Vec& a, const gp_Vec& b) { return std::abs(a.Dot(b)) >= 0.998; };
    if (parallel(n[0], s0) && parallel(n[1], s1)) {
        foldFaces[0] = faces[0];
        foldFaces[1] = faces[1];
        return true;
    }
    if (parallel(n[0], s1) && parallel(n[1], s0)) {
        foldFaces[0] = faces[1];
        foldFaces[1] = faces[0];
        return true;
    }
    return false;
}

// The inside edge of a fold with one bend cylinder starts where a face that
// ends the fold (a neighbour of the cylinder other than its sides) has a
// vertex inside the cylinder. The build's vertex-to-edges map is made on
// first use.
bool find_fold_edge(FlatWork& w, const BendDraft& d, const Cyl& cyl, const std::vector<TopoDS_Face>& around,
                    TopoDS_Face foldFaces[2]) {
    TopTools_IndexedDataMapOfShapeListOfShape& vertexEdges = w.vertexEdges;
    for (const TopoDS_Face& end : around) {
        if (same_face(end, d.sides[0].face) || same_face(end, d.sides[1].face)) continue;
        for (TopExp_Explorer vx(end, TopAbs_VERTEX); vx.More(); vx.Next()) {
            const TopoDS_Vertex& v = TopoDS::Vertex(vx.Current());
            if (distance_from_line(BRep_Tool::Pnt(v), d.origin, d.axis) >= cyl.radius) continue;
            if (vertexEdges.IsEmpty()) TopExp::MapShapesAndAncestors(w.shape, TopAbs_VERTEX, TopAbs_EDGE, vertexEdges);
            const Standard_Integer idx = vertexEdges.FindIndex(v);
            if (idx == 0) continue;
            for (TopTools_ListOfShape::Iterator it(vertexEdges.FindFromIndex(idx)); it.More(); it.Next())
                if (is_fold_edge(w, d, cyl, TopoDS::Edge(it.Value()), foldFaces)) return true;
        }
    }
    return false;
}

// A fold whose only bend face is the cylinder `c` of radius about t, its
// inside a sharp edge (a shallow jog pressed with a sharp punch): the
// cylinder's two tangent planes are the flanges' outer skins, and the
// inside radius is 0. Fills `d` when it is one; the raw bends are read for
// the sides' indices only.
bool one_cylinder_fold(FlatWork& w, const Cyl& c,
                       BendDraft& d) {
    const double t = w.t;
    const double minSpan = std::min(std::max(2.0 * t, 8.0), kNarrowBendThicknesses * t);
    if (c.radius < 0.2 || std::abs(c.radius - t) > 0.35 || c.axialSpan < minSpan) return false;
    d = BendDraft();
    d.axis = c.axis;
    d.innerRadius = 0.0;
    d.outerRadius = c.radius;
    d.length = c.axialSpan;
    d.outerFace = c.face;
    d.origin = axial_start(c);
    std::vector<TopoDS_Face> around;
    neighbors_of(c.face, w.edgeFaces, around);
    std::vector<std::string> reasons;
    choose_sides(d, w.rawBends, around, Touched{c.radius, "cylinder", "radius"}, kFoldSideAngleDeg, reasons);
    return d.sideCount == 2 && find_fold_edge(w, d, c, around, d.foldFaces);
}

// Every fold with one bend cylinder that is not a bend found already.
void find_one_cylinder_folds(FlatWork& w) {
    for (const Cyl& c : w.cyls) {
        if (is_bend_face(w.rawBends, c.face)) continue;
        if (repeats_raw_bend(w.rawBends, c.axis, c.axisPoint, 0.0, c.face)) continue;
        BendDraft d;
        if (!one_cylinder_fold(w, c, d)) continue;
        fill_length_result(d, "outer cylinder axial span");
        w.rawBends.push_back(std::move(d));
    }
}

}  // namespace

bool is_one_cylinder_fold(FlatWork& w, const Cyl& c) {
    BendDraft d;
    return one_cylinder_fold(w, c, d);
}

bool is_bend_face(const std::vector<BendDraft>& rawBends, const TopoDS_Shape& face) {
    for (const BendDraft& d : rawBends) {
        if (same_face(d.innerFace, face) || same_face(d.outerFace, face)) return true;
        for (const std::vector<TopoDS_Face>* faces : {&d.innerFaces, &d.outerFaces})
            for (const TopoDS_Face& f : *faces)
                if (same_face(f, face)) return true;
    }
    return false;
}

bool crosses_fold(const std::vector<BendDraft>& rawBends, const TopoDS_Shape& from, const TopoDS_Shape& to) {
    for (const BendDraft& d : rawBends) {
        if ((same_face(d.foldFaces[0], from) && same_face(d.foldFaces[1], to)) ||
            (same_face(d.foldFaces[1], from) && same_face(d.foldFaces[0], to)))
            return true;
    }
    return false;
}

void find_cylindrical_bends(FlatWork& w, MvFlatBuild& b) {
    const double t = w.t;
    const std::vector<Cyl>& cyls = w.cyls;
    for (size_t i = 0; i < cyls.size(); ++i) {
        for (size_t j = i + 1; j < cyls.size(); ++j) {
            const Cyl& A = cyls[i];
            const Cyl& B = cyls[j];
            // Either cylinder of the pair may be the long one; which of the two
            // the explorer lists first must not decide whether a bend is found.
            // A narrow pair of thin sheet (a tab a few millimetres wide, at
            // least four thicknesses) is a bend too, but only when it finds
            // both flanges; otherwise it is left without a rejection, as the
            // many small coaxial pairs that bend nothing are.
            const double lead = std::max(3.0 * t, 8.0);
            const bool narrow = (A.axialSpan < lead && B.axialSpan < lead) ||
                                std::min(A.axialSpan, B.axialSpan) < std::max(2.0 * t, 8.0);
            if (narrow && std::min(A.axialSpan, B.axialSpan) < kNarrowBendThicknesses * t) continue;
            if (std::abs(A.axis.Dot(B.axis)) < 0.985) continue;
            const double dr = std::abs(A.radius - B.radius);
            if (dr < 0.2 || std::abs(dr - t) > 0.35) continue;
            if (distance_from_line(B.axisPoint, A.axisPoint, A.axis) > 0.7) continue;
            const double innerR = std::min(A.radius, B.radius);
            const Cyl& inner = B.radius < A.radius ? B : A;
            const Cyl& outer = B.radius < A.radius ? A : B;
            if (repeats_raw_bend(w.rawBends, A.axis, A.axisPoint, innerR, inner.face)) continue;

            // A cylinder split into faces is measured whole: its first
            // corner, its extent and the faces around it do not depend on
            // which of its faces the kernel lists first.
            const std::vector<size_t> innerCyl = one_cylinder(w, B.radius < A.radius ? j : i);
            const std::vector<size_t> outerCyl = one_cylinder(w, B.radius < A.radius ? i : j);
            BendDraft d;
            d.axis = inner.axis;
            d.innerRadius = innerR;
            d.outerRadius = std::max(A.radius, B.radius);
            d.length = std::min(cylinder_span(w, innerCyl), cylinder_span(w, outerCyl));
            d.innerFace = inner.face;
            d.outerFace = outer.face;
            d.innerFaces = faces_of(w, innerCyl);
            d.outerFaces = faces_of(w, outerCyl);
            d.origin = cylinder_start(w, innerCyl);

            std::vector<TopoDS_Face> direct;
            for (const TopoDS_Face& f : d.innerFaces) neighbors_of(f, w.edgeFaces, direct);
            direct.erase(std::remove_if(direct.begin(), direct.end(),
                                        [&](const TopoDS_Face& f) {
                                            for (const TopoDS_Face& g : d.innerFaces)
                                                if (same_face(f, g)) return true;
                                            return false;
                                        }),
                         direct.end());
            std::string diag = "inner radius " + fixed_text(d.innerRadius, 2) + " outer radius " +
                               fixed_text(d.outerRadius, 2) + " axis (" + fixed_text(d.axis.X(), 2) +
                               " " + fixed_text(d.axis.Y(), 2) + " " + fixed_text(d.axis.Z(), 2) +
                               ") length " + fixed_text(d.length, 2) + ". direct neighbors:";
            std::vector<std::string> reasons;
            const Touched innerCylinder{d.innerRadius, "inner cylinder", "inner radius"};
            choose_sides(d, w.rawBends, direct, innerCylinder, kSideAngleDeg, reasons);
            for (size_t k = 0; k < direct.size(); ++k) {
                diag += std::string(" [") + surface_kind_name(direct[k]);
                diag += reasons[k].empty() ? std::string(" accepted") : " " + reasons[k];
                diag += "]";
            }
            if (d.sideCount < 2) search_transition_sides(w, d, direct, innerCylinder);
            if (d.sideCount == 2) {
                fill_length_result(d, "coaxial cylinder axial overlap");
                w.rawBends.push_back(std::move(d));
            } else if (!narrow) {
                diag += ". kept sides " + std::to_string(d.sideCount) +
                        ". a bend needs two tangent flange planes; the thresholds were not relaxed";
                b.graph.rejectedBends.push_back(diag);
            }
        }
    }
    find_one_cylinder_folds(w);
}

}  // namespace morvane
