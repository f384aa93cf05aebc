// Sheet skins (plane faces with an opposite face one thickness away) and
// sharp bends between two skins that meet at an angle along a straight line.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <ShapeAnalysis.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Lin.hxx>
#include <gp_Pln.hxx>

#include "analysis/analysis_stages.h"
#include "flat/flat_work.h"

namespace morvane {

std::vector<gp_Pnt> outer_points(const TopoDS_Face& face) {
    std::vector<gp_Pnt> pts;
    const TopoDS_Wire outer = ShapeAnalysis::OuterWire(face);
    if (outer.IsNull()) return pts;
    for (BRepTools_WireExplorer we(outer, face); we.More(); we.Next()) {
        BRepAdaptor_Curve c(we.Current());
        const int n = c.GetType() == GeomAbs_Line ? 1 : 8;
        const double a = c.FirstParameter(), z = c.LastParameter();
        for (int i = 0; i < n; ++i) pts.push_back(c.Value(a + (z - a) * i / n));
    }
    return pts;
}

PlaneBox plane_box(const TopoDS_Face& face, const gp_Vec& normal, const gp_Pnt& origin) {
    PlaneBox box;
    if (normal.Magnitude() < 1e-12) return box;
    const PlaneFrame fr = plane_frame(gp_Dir(normal));
    const gp_Vec u(fr.u), v(fr.v);
    for (const gp_Pnt& p : outer_points(face)) {
        const gp_Vec d(origin, p);
        const double x = d.Dot(u), y = d.Dot(v);
        if (!box.valid) {
            box.uMin = box.uMax = x;
            box.vMin = box.vMax = y;
            box.valid = true;
        } else {
            box.uMin = std::min(box.uMin, x);
            box.uMax = std::max(box.uMax, x);
            box.vMin = std::min(box.vMin, y);
            box.vMax = std::max(box.vMax, y);
        }
    }
    return box;
}

std::vector<AxisInterval> merge_intervals(std::vector<AxisInterval> in) {
    std::vector<AxisInterval> out;
    if (in.empty()) return out;
    std::sort(in.begin(), in.end(), [](const AxisInterval& a, const AxisInterval& b) {
        return a.start < b.start || (a.start == b.start && a.end < b.end);
    });
    out.push_back(in.front());
    for (size_t i = 1; i < in.size(); ++i) {
        if (in[i].start <= out.back().end + 0.5)
            out.back().end = std::max(out.back().end, in[i].end);
        else
            out.push_back(in[i]);
    }
    return out;
}

namespace {

constexpr double kPi = 3.141592653589793;

double angle_deg(const gp_Vec& a, const gp_Vec& b) {
    const double c = std::clamp(a.Dot(b) / (a.Magnitude() * b.Magnitude()), -1.0, 1.0);
    return std::acos(c) * 180.0 / kPi;
}

double distance_from_line(const gp_Pnt& p, const gp_Pnt& linePoint, const gp_Vec& dir) {
    const gp_Vec w(linePoint, p);
    return (w - dir * w.Dot(dir)).Magnitude();
}

// The straight edge's interval along (p, d) when it runs along d within e of
// the line.
bool axis_edge_interval(const TopoDS_Edge& edge, const gp_Pnt& p, const gp_Vec& d, double e,
                        AxisInterval& out) {
    BRepAdaptor_Curve c(edge);
    if (c.GetType() != GeomAbs_Line) return false;
    if (std::abs(gp_Vec(c.Line().Direction()).Dot(d)) < 0.98) return false;
    const gp_Pnt a = c.Value(c.FirstParameter());
    const gp_Pnt z = c.Value(c.LastParameter());
    const gp_Pnt mid((a.XYZ() + z.XYZ()) * 0.5);
    if (distance_from_line(mid, p, d) > e) return false;
    const double s1 = gp_Vec(p, a).Dot(d), s2 = gp_Vec(p, z).Dot(d);
    out.start = std::min(s1, s2);
    out.end = std::max(s1, s2);
    return true;
}

bool vertex_range_on_line(const TopoDS_Face& face, const gp_Pnt& p, const gp_Vec& d, double& lo,
                          double& hi, double& dist) {
    lo = 1e99;
    hi = -1e99;
    dist = 1e99;
    bool any = false;
    for (TopExp_Explorer ex(face, TopAbs_VERTEX); ex.More(); ex.Next()) {
        const gp_Pnt q = BRep_Tool::Pnt(TopoDS::Vertex(ex.Current()));
        const double s = gp_Vec(p, q).Dot(d);
        lo = std::min(lo, s);
        hi = std::max(hi, s);
        dist = std::min(dist, distance_from_line(q, p, d));
        any = true;
    }
    return any;
}

gp_Vec flange_direction(const WallFace& wf, const gp_Vec& d, const gp_Pnt& m) {
    gp_Vec u = d.Crossed(wf.normal);
    gp_XYZ sum(0, 0, 0);
    int count = 0;
    for (TopExp_Explorer ex(wf.face, TopAbs_VERTEX); ex.More(); ex.Next()) {
        sum += BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())).XYZ();
        ++count;
    }
    const gp_Pnt c = count > 0 ? gp_Pnt(sum / count) : gp_Pnt(0, 0, 0);
    if (u.Dot(gp_Vec(m, c)) < 0.0) u.Reverse();
    return u;
}

}  // namespace

std::vector<AxisInterval> face_axis_edge_intervals(const TopoDS_Face& face, const gp_Pnt& p,
                                                   const gp_Vec& d, double e) {
    std::vector<AxisInterval> iv;
    for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
        AxisInterval a;
        if (axis_edge_interval(TopoDS::Edge(ex.Current()), p, d, e, a)) iv.push_back(a);
    }
    return merge_intervals(std::move(iv));
}

void find_sheet_skins(FlatWork& w) {
    const double t = w.t;
    struct PlaneOf {
        TopoDS_Face face;
        gp_Vec n;
        gp_Pnt o;
    };
    std::vector<PlaneOf> planes;
    for (TopExp_Explorer ex(w.shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& face = TopoDS::Face(ex.Current());
        BRepAdaptor_Surface s(face, Standard_False);
        if (s.GetType() != GeomAbs_Plane) continue;
        const gp_Pln pln = s.Plane();
        planes.push_back(PlaneOf{face, gp_Vec(pln.Axis().Direction()), pln.Location()});
    }
    w.skins.clear();
    for (size_t i = 0; i < planes.size(); ++i) {
        const PlaneOf& P = planes[i];
        const PlaneBox boxP = plane_box(P.face, P.n, P.o);
        double total = 0.0;
        bool opposite = false;
        for (size_t j = 0; j < planes.size() && !opposite; ++j) {
            if (j == i || same_face(planes[j].face, P.face)) continue;
            const PlaneOf& G = planes[j];
            if (std::abs(P.n.Dot(G.n)) < 0.998) continue;
            if (std::abs(std::abs(gp_Vec(P.o, G.o).Dot(P.n)) - t) > 0.4) continue;
            const PlaneBox boxG = plane_box(G.face, P.n, P.o);
            double ratio = 0.0;
            if (boxP.valid && boxG.valid) {
                const double du = std::min(boxP.uMax, boxG.uMax) - std::max(boxP.uMin, boxG.uMin);
                const double dv = std::min(boxP.vMax, boxG.vMax) - std::max(boxP.vMin, boxG.vMin);
                const double aP = std::max(boxP.uMax - boxP.uMin, 0.0) * std::max(boxP.vMax - boxP.vMin, 0.0);
                const double aG = std::max(boxG.uMax - boxG.uMin, 0.0) * std::max(boxG.vMax - boxG.vMin, 0.0);
                const double m = std::min(aP, aG);
                if (du > 0.0 && dv > 0.0 && m >= 1.0) ratio = du * dv / m;
            }
            total += ratio;
            if (total > 0.3) opposite = true;
        }
        if (!opposite) continue;
        const double area = face_area(P.face, P.n, P.o);
        if (area >= std::max(8.0 * t * t, 40.0)) w.skins.push_back(WallFace{P.face, P.n, P.o, area});
    }
}

void find_sharp_bends(FlatWork& w, MvFlatBuild& b) {
    (void)b;
    const double t = w.t;
    const std::vector<WallFace>& skins = w.skins;
    for (size_t ia = 0; ia < skins.size(); ++ia) {
        for (size_t ib = ia + 1; ib < skins.size(); ++ib) {
            const WallFace& Wa = skins[ia];
            const WallFace& Wb = skins[ib];
            const gp_Vec& nA = Wa.normal;
            const gp_Vec& nB = Wb.normal;
            if (nA.Magnitude() < 1e-9 || nB.Magnitude() < 1e-9) continue;
            const double ang = angle_deg(nA, nB);
            if (ang < 20.0 || ang > 160.0) continue;
            const gp_Vec c = nA.Crossed(nB);
            const double cl = c.Magnitude();
            if (cl < 1e-6) continue;
            const gp_Vec d = c / cl;
            const double hA = nA.Dot(gp_Vec(Wa.origin.XYZ()));
            const double hB = nB.Dot(gp_Vec(Wb.origin.XYZ()));
            const gp_Vec p0v = (nB.Crossed(c) * hA + c.Crossed(nA) * hB) / (cl * cl);
            const gp_Pnt p0(p0v.XYZ());

            double loA, hiA, distA, loB, hiB, distB;
            if (!vertex_range_on_line(Wa.face, p0, d, loA, hiA, distA)) continue;
            if (!vertex_range_on_line(Wb.face, p0, d, loB, hiB, distB)) continue;
            const double a = std::max(2.5 * t, 4.0);
            if (distA > a || distB > a) continue;
            const double lo = std::max(loA, loB), hi = std::min(hiA, hiB);
            const double wv = hi - lo;
            if (wv < std::max(3.0 * t, 8.0)) continue;
            const gp_Pnt pm = p0.Translated(d * ((lo + hi) / 2.0));

            const gp_Vec uA = flange_direction(Wa, d, pm);
            const gp_Vec uB = flange_direction(Wb, d, pm);
            if (uA.Magnitude() < 1e-9 || uB.Magnitude() < 1e-9 || angle_deg(uA, uB) < 8.0) continue;

            bool duplicate = false;
            for (const BendDraft& R : w.rawBends) {
                if (std::abs(R.axis.Dot(d)) < 0.98) continue;
                const gp_Vec rel(R.origin, pm);
                const double s = rel.Dot(d);
                const double q = (rel - d * s).Magnitude();
                const double r = R.sharp ? std::max(t, 1.0)
                                         : std::max(R.outerRadius + 3.0 * t, 6.0 * t);
                if (std::abs(s) < std::max({wv, R.length, R.flangeExtent}) && q < r) {
                    duplicate = true;
                    break;
                }
            }
            if (duplicate) continue;

            BendDraft bd;
            bd.sharp = true;
            bd.axis = d;
            bd.origin = pm;
            bd.approach = std::max(distA, distB);
            bd.flangeExtent = wv;
            MvBendLengthResult& r = bd.lengthResult;
            r.flangeExtent = wv;
            double sloA, shiA, sloB, shiB;
            face_vertex_axis_span(Wa.face, p0, d, sloA, shiA);
            face_vertex_axis_span(Wb.face, p0, d, sloB, shiB);
            r.bendAxisExtent = std::min(shiA, shiB) - std::max(sloA, sloB);

            const double e = std::max(a, t + bd.approach);
            std::vector<AxisInterval> shared;
            for (TopExp_Explorer ea(Wa.face, TopAbs_EDGE); ea.More(); ea.Next()) {
                for (TopExp_Explorer eb(Wb.face, TopAbs_EDGE); eb.More(); eb.Next()) {
                    if (!ea.Current().IsSame(eb.Current())) continue;
                    AxisInterval iv;
                    if (axis_edge_interval(TopoDS::Edge(ea.Current()), p0, d, e, iv))
                        shared.push_back(iv);
                    break;
                }
            }
            std::vector<AxisInterval> merged = merge_intervals(std::move(shared));
            std::string label = "shared TopoDS_Edge of both flanges on the sharp bend axis";
            if (merged.empty()) {
                const std::vector<AxisInterval> ia2 = face_axis_edge_intervals(Wa.face, p0, d, e);
                const std::vector<AxisInterval> ib2 = face_axis_edge_intervals(Wb.face, p0, d, e);
                std::vector<AxisInterval> kept;
                for (const AxisInterval& x : ia2) {
                    for (const AxisInterval& y : ib2) {
                        const AxisInterval z{std::max(x.start, y.start), std::min(x.end, y.end)};
                        if (z.end - z.start > 1e-6) kept.push_back(z);
                    }
                }
                merged = merge_intervals(std::move(kept));
                label = "axis-parallel edges of both flanges near the sharp bend axis";
            }
            if (merged.empty()) {
                r.source = "UNKNOWN";
                r.length = 0.0;
                r.confidence = 0.2;
                r.commonBoundaryLength = 0.0;
                r.warnings.push_back(
                    "no common boundary interval along the bend axis; flange vertex span was not "
                    "used as bend length");
            } else {
                double L = 0.0;
                for (const AxisInterval& x : merged) {
                    MvBendInterval bi;
                    bi.start = x.start;
                    bi.end = x.end;
                    bi.length = x.end - x.start;
                    bi.confidence = 0.9;
                    bi.sourceTopology = {label};
                    L += bi.length;
                    r.intervals.push_back(bi);
                }
                r.source = "SHARP_BEND_COMMON_BOUNDARY";
                r.length = L;
                r.commonBoundaryLength = L;
                r.confidence = merged.size() == 1 ? 0.9 : 0.75;
                if (merged.size() > 1)
                    r.warnings.push_back(
                        "bend contact is interrupted; intervals were kept separate and not "
                        "hull-merged");
                if (wv > L + 1.0)
                    r.warnings.push_back(
                        "flange extent along the axis is larger than the common bend contact");
            }
            if (r.source != "UNKNOWN" && r.length > 0.0) {
                bd.length = r.length;
                const double s0 = r.intervals.front().start;
                for (MvBendInterval& bi : r.intervals) {
                    bi.start -= s0;
                    bi.end -= s0;
                }
                bd.origin = p0.Translated(d * s0);
            } else {
                bd.length = 0.0;
            }
            const int index = static_cast<int>(w.rawBends.size());
            const WallFace* ws[2] = {&Wa, &Wb};
            for (int k = 0; k < 2; ++k) {
                PlaneSeed& s = bd.sides[k];
                s.face = ws[k]->face;
                s.normal = ws[k]->normal;
                s.origin = ws[k]->origin;
                s.area = ws[k]->area;
                s.rawBendIndex = index;
                s.sideIndex = k;
                s.flange = -1;
            }
            bd.sideCount = 2;
            bd.sideOffsets[0] = uA;
            bd.sideOffsets[1] = uB;
            w.rawBends.push_back(std::move(bd));
        }
    }
}

}  // namespace morvane
