#include <gp_Vec.hxx>

#include "analysis/analysis_stages.h"

PlaneFrame plane_frame(const gp_Dir& n) {
    gp_Vec nv(n);
    gp_Vec ref = std::abs(n.X()) > 0.9 ? gp_Vec(0, 1, 0) : gp_Vec(1, 0, 0);
    gp_Vec u = nv.Crossed(ref);
    PlaneFrame f{gp_Dir(1, 0, 0), gp_Dir(0, 1, 0)};
    if (u.Magnitude() >= 1e-9) f.u = gp_Dir(u);
    gp_Vec v = nv.Crossed(gp_Vec(f.u));
    if (v.Magnitude() >= 1e-9) f.v = gp_Dir(v);
    return f;
}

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
