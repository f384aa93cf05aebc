/*
 * Builds perpendicular axes within a plane, measures points against such axes, and works out which
 * way plane faces look. A frame starts as a pair derived from the normal alone; for a face it is
 * then turned within the plane to the direction its outer outline prefers. The outward normals
 * feed the test of whether two faces lie back to back with material between them.
 */
#include <algorithm>
#include <cmath>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <ShapeAnalysis.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax3.hxx>
#include <gp_Vec.hxx>

#include "analysis/analysis_stages.h"
#include "analysis/outline_frame.h"

PlaneFrame plane_frame(const gp_Dir& n) {
    gp_Vec nv(n);
    // The reference must not be nearly parallel to the normal, or the cross product would vanish;
    // Y takes over within about 26 degrees of the X axis. A normal of +Z gives u = +Y and v = -X.
    gp_Vec ref = std::abs(n.X()) > 0.9 ? gp_Vec(0, 1, 0) : gp_Vec(1, 0, 0);
    gp_Vec u = nv.Crossed(ref);
    PlaneFrame f{gp_Dir(1, 0, 0), gp_Dir(0, 1, 0)};
    if (u.Magnitude() >= 1e-9) f.u = gp_Dir(u);
    gp_Vec v = nv.Crossed(gp_Vec(f.u));
    if (v.Magnitude() >= 1e-9) f.v = gp_Dir(v);
    return f;
}

// Limits are offsets from `origin`, while the centre is a point in space: the mean of the points,
// not the middle of the limits. Offsets 0, 0, 0 and 4 along u give limits 0 to 4 but a centre at
// 1. Without points the centre is `origin`.
PlaneBounds bounds_of(const std::vector<gp_Pnt>& pts, const gp_Pnt& origin, const gp_Dir& u,
                      const gp_Dir& v) {
    PlaneBounds b;
    b.center = origin;
    if (pts.empty()) return b;
    double su = 0.0, sv = 0.0;
    bool first = true;
    for (const gp_Pnt& p : pts) {
        gp_Vec d(origin, p);
        double s = d.Dot(gp_Vec(u));
        double w = d.Dot(gp_Vec(v));
        if (first) {
            b.uMin = b.uMax = s;
            b.vMin = b.vMax = w;
            first = false;
        } else {
            b.uMin = std::min(b.uMin, s);
            b.uMax = std::max(b.uMax, s);
            b.vMin = std::min(b.vMin, w);
            b.vMax = std::max(b.vMax, w);
        }
        su += s;
        sv += w;
    }
    const double n = static_cast<double>(pts.size());
    b.center = origin.Translated(gp_Vec(u) * (su / n) + gp_Vec(v) * (sv / n));
    return b;
}

PlaneFrame face_frame(const TopoDS_Face& face, const gp_Dir& n) {
    const PlaneFrame fr = plane_frame(n);
    const gp_Vec u(fr.u), v(fr.v);
    auto flat = [&](const gp_Pnt& p) {
        const gp_Vec r(p.XYZ());
        return std::make_pair(r.Dot(u), r.Dot(v));
    };
    std::vector<std::pair<double, double>> pts;
    std::vector<MvSegment2> lines;
    // Only the outer wire counts, so holes do not influence the direction.
    const TopoDS_Wire outer = ShapeAnalysis::OuterWire(face);
    if (!outer.IsNull()) {
        for (BRepTools_WireExplorer we(outer, face); we.More(); we.Next()) {
            BRepAdaptor_Curve c(we.Current());
            const double a = c.FirstParameter(), b = c.LastParameter();
            if (c.GetType() == GeomAbs_Line) {
                const auto p0 = flat(c.Value(a)), p1 = flat(c.Value(b));
                lines.push_back(MvSegment2{p0.first, p0.second, p1.first, p1.second});
                pts.push_back(p0);
                pts.push_back(p1);
            } else if (std::isfinite(a) && std::isfinite(b)) {
                // Curves add nine sample points but no edge direction, so their extents can fall
                // slightly short of the true ones.
                for (int i = 0; i <= 8; ++i) pts.push_back(flat(c.Value(a + (b - a) * i / 8.0)));
            }
        }
    }
    const MvOutlineSpan span = mv_points_outline_span(lines, pts);
    if (!span.valid) return fr;
    const double cs = std::cos(span.angle), sn = std::sin(span.angle);
    // Both axes turn by the same angle, which keeps them perpendicular and of the same handedness.
    const gp_Vec fu = u * cs + v * sn, fv = v * cs - u * sn;
    if (fu.Magnitude() < 1e-12 || fv.Magnitude() < 1e-12) return fr;
    return PlaneFrame{gp_Dir(fu), gp_Dir(fv)};
}

// A face that is not plane gives the zero vector, which bound_one_sheet answers with false.
gp_Vec outward_normal(const TopoDS_Face& face) {
    BRepAdaptor_Surface s(face, Standard_False);
    if (s.GetType() != GeomAbs_Plane) return gp_Vec(0, 0, 0);
    const gp_Ax3 pos = s.Plane().Position();
    gp_Vec n(pos.Direction());
    if (!pos.Direct()) n.Reverse();  // the surface's normal is XDir x YDir
    if (face.Orientation() == TopAbs_REVERSED) n.Reverse();
    return n;
}

// B must look against A and lie behind it. Faces at z = 2 looking up and z = 0 looking down pass;
// two faces looking at each other across a gap fail the second test.
bool bound_one_sheet(const gp_Vec& outA, const gp_Pnt& pointA, const gp_Vec& outB, const gp_Pnt& pointB) {
    return outA.Dot(outB) < 0.0 && outA.Dot(gp_Vec(pointA, pointB)) < 0.0;
}
