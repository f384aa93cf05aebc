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

struct Extents {
    double dx = 0.0, dy = 0.0, dz = 0.0;
    gp_Pnt center;
    double diagonal = 0.0;
};

double dot(const gp_Dir& a, const gp_Dir& b) { return a.X() * b.X() + a.Y() * b.Y() + a.Z() * b.Z(); }

double span_along(const Extents& e, const gp_Dir& a) {
    return std::abs(a.X()) * e.dx + std::abs(a.Y()) * e.dy + std::abs(a.Z()) * e.dz;
}

Extents extents_of(const TopoDS_Shape& shape) {
    Extents e;
    Bnd_Box box;
    BRepBndLib::Add(shape, box, Standard_True);
    if (box.IsVoid()) return e;
    double xmin, ymin, zmin, xmax, ymax, zmax;
    box.Get(xmin, ymin, zmin, xmax, ymax, zmax);
    e.dx = xmax - xmin;
    e.dy = ymax - ymin;
    e.dz = zmax - zmin;
    e.center = gp_Pnt(0.5 * (xmin + xmax), 0.5 * (ymin + ymax), 0.5 * (zmin + zmax));
    e.diagonal = std::sqrt(e.dx * e.dx + e.dy * e.dy + e.dz * e.dz);
    return e;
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

// Five cuts across a through the box centre; hollow when at least three are.
bool sections_hollow(const TopoDS_Shape& solid, double t, const Extents& e, const gp_Dir& a,
                     double span) {
    static const double steps[5] = {-0.4, -0.2, 0.0, 0.2, 0.4};
    int hollow = 0, left = 5;
    for (double k : steps) {
        const gp_Pnt at = e.center.Translated(gp_Vec(a) * (span * k));
        if (section_is_hollow(solid, t, gp_Pln(at, a))) ++hollow;
        --left;
        if (hollow >= 3) return true;
        // Three solid cuts settle it: the rest cannot make three hollow.
        if (hollow + left < 3) return false;
    }
    return false;
}

// Long along a: at least three times longer than across.
bool long_along(const Extents& e, double span) {
    const double q = e.diagonal * e.diagonal - span * span;
    return q > 0.0 && span >= 3.0 * std::sqrt(q);
}

}  // namespace

void find_closed_profile(AnalysisWork& w, MvAnalysis& a) {
    w.edgeFaces.Clear();
    TopExp::MapShapesAndAncestors(w.shape, TopAbs_EDGE, TopAbs_FACE, w.edgeFaces);

    const double t = w.t;
    const Extents e = extents_of(w.shape);
    const double longEdge =
        std::max(std::max(4.0 * t, 12.0), 0.6 * std::max(e.dx, std::max(e.dy, e.dz)));

    // Directions of the long straight edges.
    std::vector<gp_Dir> axes;
    for (TopExp_Explorer ex(w.shape, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(ex.Current());
        if (BRep_Tool::Degenerated(edge)) continue;
        BRepAdaptor_Curve curve(edge);
        if (curve.GetType() != GeomAbs_Line) continue;
        if (std::abs(curve.LastParameter() - curve.FirstParameter()) < longEdge) continue;
        const gp_Dir d = curve.Line().Direction();
        bool known = false;
        for (const gp_Dir& s : axes)
            if (std::abs(dot(s, d)) > 0.995) known = true;
        if (!known) axes.push_back(d);
    }

    for (const gp_Dir& axis : axes) {
        const double span = span_along(e, axis);
        if (!long_along(e, span)) continue;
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
        const double span = span_along(e, axis);
        if (span <= 0.0 || c.axialSpan < 0.35 * span) continue;
        // A profile must be long along its axis; testing that first spares
        // the grouping, which is quadratic in the cylinders, on every hole of
        // a flat part.
        if (!long_along(e, span)) continue;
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
