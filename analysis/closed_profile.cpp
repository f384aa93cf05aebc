// Closed longitudinal profile: is the part a tube-like section whose plane
// cuts are hollow rings? Also builds the edge-to-faces map the bend stage uses.
#include <algorithm>
#include <cmath>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Section.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <ShapeAnalysis_FreeBounds.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_HSequenceOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pln.hxx>
#include <gp_Vec.hxx>

#include "analysis/analysis_stages.h"

namespace {

// Cylinders that run along one axis at (nearly) one lateral position.
struct ProfileCornerRadii {
    gp_Pnt point;
    std::vector<double> radii;
    double maxAxial = 0.0;
};

double dot(const gp_Dir& a, const gp_Dir& b) { return a.X() * b.X() + a.Y() * b.Y() + a.Z() * b.Z(); }

// The points of the shape that its extents are measured on: every vertex
// and a few points along every edge (a tube's round walls have vertices only
// at their seams). Extents along a direction come from these points, never
// from a box along the world axes, so a part measures alike however it lies.
struct Extents {
    std::vector<gp_Pnt> points;
    gp_Pnt center;  // middle of the points' box
};

Extents extents_of(const TopoDS_Shape& shape) {
    Extents e;
    for (TopExp_Explorer ex(shape, TopAbs_VERTEX); ex.More(); ex.Next())
        e.points.push_back(BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())));
    for (TopExp_Explorer ex(shape, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(ex.Current());
        if (BRep_Tool::Degenerated(edge)) continue;
        BRepAdaptor_Curve c(edge);
        if (c.GetType() == GeomAbs_Line) continue;
        const double a = c.FirstParameter(), b = c.LastParameter();
        if (!std::isfinite(a) || !std::isfinite(b)) continue;
        for (int i = 1; i < 8; ++i) e.points.push_back(c.Value(a + (b - a) * i / 8.0));
    }
    if (e.points.empty()) return e;
    gp_XYZ lo = e.points.front().XYZ(), hi = lo;
    for (const gp_Pnt& p : e.points) {
        lo.SetCoord(std::min(lo.X(), p.X()), std::min(lo.Y(), p.Y()), std::min(lo.Z(), p.Z()));
        hi.SetCoord(std::max(hi.X(), p.X()), std::max(hi.Y(), p.Y()), std::max(hi.Z(), p.Z()));
    }
    e.center = gp_Pnt((lo + hi) * 0.5);
    return e;
}

// Extent of the points along a, and where along a their middle lies.
double span_along(const Extents& e, const gp_Dir& a, double* middle = nullptr) {
    double lo = 1e300, hi = -1e300;
    const gp_Vec av(a);
    for (const gp_Pnt& p : e.points) {
        const double s = gp_Vec(p.XYZ()).Dot(av);
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    }
    if (lo > hi) return 0.0;
    if (middle) *middle = 0.5 * (lo + hi);
    return hi - lo;
}

// Widest extent of the points across a: the largest of their widths along
// 64 directions of the plane normal to a (within 0.03 % of their diameter).
double width_across(const Extents& e, const gp_Dir& a) {
    const PlaneFrame fr = plane_frame(a);
    const gp_Vec u(fr.u), v(fr.v);
    std::vector<std::pair<double, double>> uv;
    uv.reserve(e.points.size());
    for (const gp_Pnt& p : e.points) uv.emplace_back(gp_Vec(p.XYZ()).Dot(u), gp_Vec(p.XYZ()).Dot(v));
    double widest = 0.0;
    for (int k = 0; k < 64; ++k) {
        const double ang = 3.141592653589793 * k / 64.0;
        const double c = std::cos(ang), s = std::sin(ang);
        double lo = 1e300, hi = -1e300;
        for (const auto& q : uv) {
            const double x = q.first * c + q.second * s;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (lo <= hi) widest = std::max(widest, hi - lo);
    }
    return widest;
}

// Lateral position of p: p with its component along a removed.
gp_Vec lateral(const gp_Pnt& p, const gp_Dir& a) {
    const gp_Vec v(p.XYZ());
    return v - gp_Vec(a) * v.Dot(gp_Vec(a));
}

// True when the plane cuts the solid in a closed contour that lies inside
// another closed contour.
bool section_is_hollow(const TopoDS_Shape& solid, double t, const gp_Pln& plane) {
    BRepAlgoAPI_Section section(solid, plane, Standard_False);
    section.Build();
    if (!section.IsDone()) return false;

    Handle(TopTools_HSequenceOfShape) edges = new TopTools_HSequenceOfShape;
    for (TopExp_Explorer ex(section.Shape(), TopAbs_EDGE); ex.More(); ex.Next())
        edges->Append(ex.Current());
    if (edges->IsEmpty()) return false;
    Handle(TopTools_HSequenceOfShape) wires = new TopTools_HSequenceOfShape;
    ShapeAnalysis_FreeBounds::ConnectEdgesToWires(edges, std::max(0.01 * t, 0.01), Standard_False,
                                                  wires);

    std::vector<TopoDS_Wire> closed;
    for (Standard_Integer i = 1; i <= wires->Length(); ++i) {
        const TopoDS_Wire w = TopoDS::Wire(wires->Value(i));
        if (w.Closed()) closed.push_back(w);
    }
    if (closed.size() < 2) return false;

    const double tol = std::max(1e-5 * t, 1e-6);
    for (size_t j = 0; j < closed.size(); ++j) {
        BRepBuilderAPI_MakeFace mk(plane, closed[j], Standard_True);
        if (!mk.IsDone()) continue;
        const TopoDS_Face face = mk.Face();
        for (size_t k = 0; k < closed.size(); ++k) {
            if (k == j) continue;
            for (TopExp_Explorer vx(closed[k], TopAbs_VERTEX); vx.More(); vx.Next()) {
                const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(vx.Current()));
                BRepClass_FaceClassifier cls(face, p, tol, Standard_False, 0.1);
                if (cls.State() == TopAbs_IN) return true;
            }
        }
    }
    return false;
}

// Five cuts across a through the middle of the part; hollow when at least
// three are.
bool sections_hollow(const TopoDS_Shape& solid, double t, const Extents& e, const gp_Dir& a,
                     double span) {
    static const double steps[5] = {-0.4, -0.2, 0.0, 0.2, 0.4};
    double middle = 0.0;
    span_along(e, a, &middle);
    // The box centre moved along a to the middle of the part's span.
    const gp_Pnt mid = e.center.Translated(gp_Vec(a) * (middle - gp_Vec(e.center.XYZ()).Dot(gp_Vec(a))));
    int hollow = 0, left = 5;
    for (double k : steps) {
        const gp_Pnt at = mid.Translated(gp_Vec(a) * (span * k));
        if (section_is_hollow(solid, t, gp_Pln(at, a))) ++hollow;
        --left;
        if (hollow >= 3) return true;
        // Three solid cuts settle it: the rest cannot make three hollow.
        if (hollow + left < 3) return false;
    }
    return false;
}

// Span along and width across the directions asked so far: the holes of a
// flat part all ask along one axis, and each figure costs a pass over every
// point.
struct DirectionMemo {
    struct Known {
        gp_Dir d;
        bool hasSpan = false, hasWidth = false;
        double span = 0.0, width = 0.0;
    };
    std::vector<Known> known;

    Known& at(const gp_Dir& a) {
        for (Known& k : known)
            if (std::abs(dot(k.d, a)) > 1.0 - 1e-12) return k;
        known.push_back(Known{a});
        return known.back();
    }
};

double span_of(const Extents& e, const gp_Dir& a, DirectionMemo& memo) {
    DirectionMemo::Known& k = memo.at(a);
    if (!k.hasSpan) {
        k.span = span_along(e, a);
        k.hasSpan = true;
    }
    return k.span;
}

// Long along a: at least three times longer than across.
bool long_along(const Extents& e, const gp_Dir& a, DirectionMemo& memo) {
    const double span = span_of(e, a, memo);
    DirectionMemo::Known& k = memo.at(a);
    if (!k.hasWidth) {
        k.width = width_across(e, a);
        k.hasWidth = true;
    }
    return k.width > 0.0 && span >= 3.0 * k.width;
}

}  // namespace

void find_closed_profile(AnalysisWork& w, MvAnalysis& a) {
    const double t = w.t;
    const Extents e = extents_of(w.shape);
    DirectionMemo memo;

    // Directions of the straight edges, with the longest edge along each;
    // the part's largest extent is taken along them (a sheet-metal part has
    // straight edges along its main directions).
    struct EdgeAxis {
        gp_Dir d;
        double longest = 0.0;
    };
    std::vector<EdgeAxis> edgeAxes;
    for (TopExp_Explorer ex(w.shape, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(ex.Current());
        if (BRep_Tool::Degenerated(edge)) continue;
        BRepAdaptor_Curve curve(edge);
        if (curve.GetType() != GeomAbs_Line) continue;
        const double len = std::abs(curve.LastParameter() - curve.FirstParameter());
        const gp_Dir d = curve.Line().Direction();
        EdgeAxis* known = nullptr;
        for (EdgeAxis& s : edgeAxes)
            if (std::abs(dot(s.d, d)) > 0.995) known = &s;
        if (known)
            known->longest = std::max(known->longest, len);
        else
            edgeAxes.push_back({d, len});
    }
    double largest = 0.0;
    for (const EdgeAxis& s : edgeAxes) largest = std::max(largest, span_of(e, s.d, memo));
    const double longEdge = std::max(std::max(4.0 * t, 12.0), 0.6 * largest);

    // Directions of the long straight edges.
    std::vector<gp_Dir> axes;
    for (const EdgeAxis& s : edgeAxes)
        if (s.longest >= longEdge) axes.push_back(s.d);

    for (const gp_Dir& axis : axes) {
        const double span = span_of(e, axis, memo);
        if (!long_along(e, axis, memo)) continue;
        if (sections_hollow(w.shape, t, e, axis, span)) {
            a.closedProfile = 1;
            w.profileAxis = axis;
            return;
        }
    }

    // Rounded corners: groups of coaxial cylinders along one axis whose
    // radii differ by the wall thickness.
    for (const CylFace& c : w.cyls) {
        const gp_Dir axis = c.axis;
        const double span = span_of(e, axis, memo);
        if (span <= 0.0 || c.axialSpan < 0.35 * span) continue;
        // A profile must be long along its axis; testing that first spares
        // the grouping, which is quadratic in the cylinders, on every hole of
        // a flat part.
        if (!long_along(e, axis, memo)) continue;
        std::vector<ProfileCornerRadii> groups;
        for (const CylFace& o : w.cyls) {
            if (std::abs(dot(o.axis, axis)) < 0.995 || o.axialSpan < 0.35 * span) continue;
            const gp_Vec pos = lateral(o.axisPoint, axis);
            ProfileCornerRadii* group = nullptr;
            for (ProfileCornerRadii& g : groups) {
                if ((lateral(g.point, axis) - pos).Magnitude() < 0.7) {
                    group = &g;
                    break;
                }
            }
            if (group) {
                group->radii.push_back(o.radius);
                group->maxAxial = std::max(group->maxAxial, o.axialSpan);
            } else {
                groups.push_back({o.axisPoint, {o.radius}, o.axialSpan});
            }
        }
        int corners = 0;
        for (const ProfileCornerRadii& g : groups) {
            bool wall = false;
            for (size_t i = 0; i < g.radii.size() && !wall; ++i)
                for (size_t j = i + 1; j < g.radii.size() && !wall; ++j)
                    wall = std::abs(std::abs(g.radii[i] - g.radii[j]) - t) <= 0.25;
            if (wall) ++corners;
        }
        if (corners < 4) continue;
        if (!sections_hollow(w.shape, t, e, axis, span)) continue;
        a.closedProfile = 1;
        w.profileAxis = axis;
        return;
    }
}
