// Measures of a cone face along its own axis: where its narrow and wide ends
// lie, their radii, and on which side of it the material is.
#include <algorithm>
#include <cmath>
#include <limits>

#include <BRepAdaptor_Surface.hxx>
#include <Standard_Failure.hxx>
#include <gp_Cone.hxx>
#include <gp_Vec.hxx>

#include "analysis/analysis_stages.h"

namespace {

void measure(const TopoDS_Face& face, ConeFace& c) {
    const BRepAdaptor_Surface s(face, Standard_True);
    const gp_Cone cone = s.Cone();
    c.axis = cone.Axis().Direction();
    // A point of the surface at parameter v lies v cos(a) along the axis from
    // the stored location and v sin(a) beyond the stored radius.
    const double a = cone.SemiAngle();
    const double v0 = s.FirstVParameter(), v1 = s.LastVParameter();
    const double r0 = cone.RefRadius() + v0 * std::sin(a), r1 = cone.RefRadius() + v1 * std::sin(a);
    const gp_Pnt p0 = cone.Location().Translated(gp_Vec(c.axis) * (v0 * std::cos(a)));
    const gp_Pnt p1 = cone.Location().Translated(gp_Vec(c.axis) * (v1 * std::cos(a)));
    const bool firstNarrow = std::fabs(r0) <= std::fabs(r1);
    c.narrowRadius = std::min(std::fabs(r0), std::fabs(r1));
    c.wideRadius = std::max(std::fabs(r0), std::fabs(r1));
    c.narrowPoint = firstNarrow ? p0 : p1;
    c.widePoint = firstNarrow ? p1 : p0;
    c.axialSpan = std::fabs((v1 - v0) * std::cos(a));

    // The face's normal (away from the material) in the middle of the face,
    // against the direction from the axis out to that point: a wall whose
    // normal points back to the axis has the material around it.
    const double u = 0.5 * (s.FirstUParameter() + s.LastUParameter());
    const double v = 0.5 * (v0 + v1);
    gp_Pnt p;
    gp_Vec du, dv;
    s.D1(u, v, p, du, dv);
    gp_Vec n = du.Crossed(dv);
    if (face.Orientation() == TopAbs_REVERSED) n.Reverse();
    gp_Vec radial(cone.Location(), p);
    radial -= gp_Vec(c.axis) * radial.Dot(gp_Vec(c.axis));
    c.concave = n.Magnitude() > 1e-12 && radial.Magnitude() > 1e-9 && n.Dot(radial) < 0.0;
}

}  // namespace

ConeFace make_cone_face(const TopoDS_Face& face) {
    ConeFace c;
    c.face = face;
    // A face whose bounds cannot be measured (a damaged file) is no wall of
    // an opening and too tall for a blank.
    try {
        measure(face, c);
    } catch (const Standard_Failure&) {
        c.axialSpan = std::numeric_limits<double>::infinity();
        c.concave = false;
    }
    if (!std::isfinite(c.axialSpan) || !std::isfinite(c.narrowRadius) || !std::isfinite(c.wideRadius)) {
        c.axialSpan = std::numeric_limits<double>::infinity();
        c.concave = false;
    }
    return c;
}
