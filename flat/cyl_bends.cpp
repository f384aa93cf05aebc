// Radiused bends: pairs of coaxial cylinders one sheet thickness apart, each
// with two flange planes tangent to the inner cylinder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <ShapeAnalysis.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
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

// Decides whether `face` is a flange side of the raw bend under construction
// and stores it when it is; otherwise `reason` says why not.
bool accept_flange_side(BendDraft& d, const std::vector<BendDraft>& rawBends,
                        const TopoDS_Face& face, std::string& reason) {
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
    if (std::abs(dist - d.innerRadius) > 0.8) {
        reason = "plane is not tangent to the inner cylinder, distance " + fixed_text(dist, 2) +
                 " mm, inner radius " + fixed_text(d.innerRadius, 2) + " mm";
        return false;
    }
    const gp_Vec offset = n * f;
    if (d.sideCount >= 1) {
        const gp_Vec& first = d.sideOffsets[0];
        if (first.Magnitude() < 1e-9 || offset.Magnitude() < 1e-9 || angle_deg(first, offset) < 8.0) {
            reason = "plane lies on the same side as the first flange";
            return false;
        }
        for (int i = 0; i < d.sideCount; ++i) {
            if (same_face(d.sides[i].face, face)) {
                reason = "plane is already a side of this bend";
                return false;
            }
        }
    }
    if (d.sideCount >= 2) return false;
    PlaneSeed& seed = d.sides[d.sideCount];
    seed.face = face;
    seed.normal = n;
    seed.origin = p;
    seed.area = face_area(face, n, p);
    seed.rawBendIndex = static_cast<int>(rawBends.size());
    seed.sideIndex = d.sideCount;
    seed.flange = -1;
    d.sideOffsets[d.sideCount] = offset;
    ++d.sideCount;
    reason.clear();
    return true;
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

void fill_length_result(BendDraft& d) {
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
    iv.sourceTopology = {"coaxial cylinder axial overlap"};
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

}  // namespace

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
            // A raw bend already made repeats this pair only where the two
            // lie on one axis line and overlap along it: two tabs folded on
            // one line at either end of an edge are two bends.
            bool repeated = false;
            for (const BendDraft& R : w.rawBends) {
                if (std::abs(R.axis.Dot(A.axis)) >= 0.98 && std::abs(R.innerRadius - innerR) <= 0.2 &&
                    distance_from_line(A.axisPoint, R.origin, A.axis) < 1.0 &&
                    axial_overlap(R, inner.face) > kAxialTouch) {
                    repeated = true;
                    break;
                }
            }
            if (repeated) continue;

            BendDraft d;
            d.axis = inner.axis;
            d.innerRadius = innerR;
            d.outerRadius = std::max(A.radius, B.radius);
            d.length = std::min(A.axialSpan, B.axialSpan);
            d.innerFace = inner.face;
            d.outerFace = outer.face;
            // The axis point where the inner face itself starts along the axis:
            // exporters may store the cylinder's location anywhere on the axis.
            d.origin = inner.axisPoint;
            double lo, hi;
            face_vertex_axis_span(inner.face, inner.axisPoint, inner.axis, lo, hi);
            if (lo <= hi) d.origin = inner.axisPoint.Translated(inner.axis * lo);

            std::vector<TopoDS_Face> direct;
            neighbors_of(inner.face, w.edgeFaces, direct);
            std::string diag = "inner radius " + fixed_text(d.innerRadius, 2) + " outer radius " +
                               fixed_text(d.outerRadius, 2) + " axis (" + fixed_text(d.axis.X(), 2) +
                               " " + fixed_text(d.axis.Y(), 2) + " " + fixed_text(d.axis.Z(), 2) +
                               ") length " + fixed_text(d.length, 2) + ". direct neighbors:";
            for (const TopoDS_Face& nb : direct) {
                std::string reason;
                bool accepted = false;
                if (d.sideCount < 2) {
                    accepted = accept_flange_side(d, w.rawBends, nb, reason);
                } else {
                    reason = "not needed; two sides already kept";
                }
                diag += std::string(" [") + surface_kind_name(nb);
                diag += accepted ? std::string(" accepted") : " " + reason;
                diag += "]";
            }
            if (d.sideCount < 2) {
                std::vector<TopoDS_Face> visited{inner.face, outer.face};
                std::vector<Hop> stack;
                for (const TopoDS_Face& nb : direct) stack.push_back(Hop{nb, 1});
                while (!stack.empty() && d.sideCount < 2) {
                    const Hop hop = stack.back();
                    stack.pop_back();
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
                    if (accept_flange_side(d, w.rawBends, hop.face, reason)) {
                        d.transitionFaces = std::max(d.transitionFaces, hop.depth);
                    } else if (hop.depth <= 2 && pushes_search(hop.face, d.axis)) {
                        std::vector<TopoDS_Face> next;
                        neighbors_of(hop.face, w.edgeFaces, next);
                        for (const TopoDS_Face& f : next) stack.push_back(Hop{f, hop.depth + 1});
                    }
                }
            }
            if (d.sideCount == 2) {
                fill_length_result(d);
                w.rawBends.push_back(std::move(d));
            } else if (!narrow) {
                diag += ". kept sides " + std::to_string(d.sideCount) +
                        ". a bend needs two tangent flange planes; the thresholds were not relaxed";
                b.graph.rejectedBends.push_back(diag);
            }
        }
    }
}

}  // namespace morvane
