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
#include "analysis/outline_frame.h"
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

PlaneBox plane_box(const TopoDS_Face& face, const PlaneFrame& frame, const gp_Pnt& origin) {
    PlaneBox box;
    const gp_Vec u(frame.u), v(frame.v);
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

// Faces no wider than this many thicknesses are cut faces through the sheet.
constexpr double kThicknessFaceWidth = 1.1;
// Faces that may join two walls at a sharp fold: at most this many in a row,
// each lying wholly near the fold line.
constexpr int kMaxFoldBridges = 2;

// The narrower extent of a plane face's outline in its own frame.
double face_width(const TopoDS_Face& face, const gp_Vec& normal, const gp_Pnt& origin) {
    if (normal.Magnitude() < 1e-12) return 0.0;
    const PlaneBox box = plane_box(face, face_frame(face, gp_Dir(normal)), origin);
    return box.valid ? std::min(box.uMax - box.uMin, box.vMax - box.vMin) : 0.0;
}

// Whether every vertex of the face lies within e of the line (p, d).
bool face_near_line(const TopoDS_Face& face, const gp_Pnt& p, const gp_Vec& d, double e) {
    bool any = false;
    for (TopExp_Explorer ex(face, TopAbs_VERTEX); ex.More(); ex.Next()) {
        if (distance_from_line(BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())), p, d) > e) return false;
        any = true;
    }
    return any;
}

// Whether two walls are one piece of sheet at their fold: they share an
// edge, or faces that lie wholly near the fold line (a chamfer, a small
// transition face) join them. Walls that only come close at a corner, with
// a relief gap between them, are joined through nothing near the fold.
bool joined_at_fold(const FlatWork& w, const TopoDS_Face& a, const TopoDS_Face& b, const gp_Pnt& p,
                    const gp_Vec& d, double e) {
    std::vector<TopoDS_Face> visited{a};
    std::vector<TopoDS_Face> frontier{a};
    for (int depth = 0; depth <= kMaxFoldBridges && !frontier.empty(); ++depth) {
        std::vector<TopoDS_Face> next;
        for (const TopoDS_Face& f : frontier) {
            std::vector<TopoDS_Face> nbs;
            neighbors_of(f, w.edgeFaces, nbs);
            for (const TopoDS_Face& g : nbs) {
                if (same_face(g, b)) return true;
                bool seen = false;
                for (const TopoDS_Face& v : visited) {
                    if (same_face(v, g)) {
                        seen = true;
                        break;
                    }
                }
                if (seen) continue;
                visited.push_back(g);
                if (depth < kMaxFoldBridges && face_near_line(g, p, d, e)) next.push_back(g);
            }
        }
        frontier = std::move(next);
    }
    return false;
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
        gp_Vec out;  // points away from the material
    };
    std::vector<PlaneOf> planes;
    for (TopExp_Explorer ex(w.shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& face = TopoDS::Face(ex.Current());
        BRepAdaptor_Surface s(face, Standard_False);
        if (s.GetType() != GeomAbs_Plane) continue;
        const gp_Pln pln = s.Plane();
        planes.push_back(PlaneOf{face, gp_Vec(pln.Axis().Direction()), pln.Location(), outward_normal(face)});
    }
    w.skins.clear();
    for (size_t i = 0; i < planes.size(); ++i) {
        const PlaneOf& P = planes[i];
        const PlaneFrame frameP = face_frame(P.face, gp_Dir(P.n));
        const PlaneBox boxP = plane_box(P.face, frameP, P.o);
        double total = 0.0;
        bool opposite = false;
        for (size_t j = 0; j < planes.size() && !opposite; ++j) {
            if (j == i || same_face(planes[j].face, P.face)) continue;
            const PlaneOf& G = planes[j];
            if (std::abs(P.n.Dot(G.n)) < 0.998) continue;
            if (std::abs(std::abs(gp_Vec(P.o, G.o).Dot(P.n)) - t) > 0.4) continue;
            // A face one thickness off that faces the same way is the skin of
            // another sheet (a lapped corner tab beside a wall), not P's other side.
            if (!bound_one_sheet(P.out, P.o, G.out, G.o)) continue;
            const PlaneBox boxG = plane_box(G.face, frameP, P.o);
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
        if (area < std::max(8.0 * t * t, 40.0)) continue;
        // A face one sheet thickness wide is a cut face through the sheet
        // (the wall of a cutout, the end of a tab), however long it is.
        if (face_width(P.face, P.n, P.o) <= kThicknessFaceWidth * t) continue;
        w.skins.push_back(WallFace{P.face, P.n, P.o, area});
    }
}

void find_sharp_bends(FlatWork& w, MvFlatBuild& b) {
    (void)b;
    const double t = w.t;
    const std::vector<WallFace>& skins = w.skins;
    // A pair of skins that meets as a sharp fold, before the pairs of one
    // fold are grouped.
    struct Candidate {
        BendDraft draft;
        gp_Pnt mid;            // middle of the walls' overlap on the fold line
        double overlap = 0.0;  // length of that overlap
        bool sharedEdges = false;
        double area = 0.0;     // both walls together
    };
    std::vector<Candidate> cands;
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

            // A fold already taken by a radiused bend is not a sharp one. Only
            // where the two overlap along the line: two tabs folded on one
            // line are two folds.
            bool duplicate = false;
            for (const BendDraft& R : w.rawBends) {
                if (std::abs(R.axis.Dot(d)) < 0.98) continue;
                const gp_Vec rel(R.origin, pm);
                const double s = rel.Dot(d);
                const double q = (rel - d * s).Magnitude();
                const double r = std::max(R.outerRadius + 3.0 * t, 6.0 * t);
                const double r0 = gp_Vec(p0, R.origin).Dot(d);
                const double r1 = r0 + R.length * R.axis.Dot(d);
                const double along = std::min(hi, std::max(r0, r1)) - std::max(lo, std::min(r0, r1));
                if (along > kAxialTouch && q < r) {
                    duplicate = true;
                    break;
                }
            }
            if (duplicate) continue;
            if (!joined_at_fold(w, Wa.face, Wb.face, p0, d, std::max(a, t + std::max(distA, distB))))
                continue;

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
            const WallFace* ws[2] = {&Wa, &Wb};
            for (int k = 0; k < 2; ++k) {
                PlaneSeed& s = bd.sides[k];
                s.face = ws[k]->face;
                s.normal = ws[k]->normal;
                s.origin = ws[k]->origin;
                s.area = ws[k]->area;
                s.sideIndex = k;
                s.flange = -1;
            }
            bd.sideCount = 2;
            bd.sideOffsets[0] = uA;
            bd.sideOffsets[1] = uB;
            Candidate cand;
            cand.draft = std::move(bd);
            cand.mid = pm;
            cand.overlap = wv;
            cand.sharedEdges =
                !merged.empty() && label == "shared TopoDS_Edge of both flanges on the sharp bend axis";
            cand.area = Wa.area + Wb.area;
            cands.push_back(std::move(cand));
        }
    }

    // The skin pairs of one fold (outer, inner and crossed pairs lie up to
    // about a thickness apart) are one sharp bend. They are grouped as a
    // whole, not against whichever pair happened to be recorded first, and
    // each group is represented by its best-founded pair, so neither the
    // order in which the kernel lists the faces nor a distance that lands on
    // the threshold decides which pairs become raw bends.
    const size_t n = cands.size();
    std::vector<size_t> group(n);
    for (size_t i = 0; i < n; ++i) group[i] = i;
    auto root = [&](size_t i) {
        while (group[i] != i) i = group[i] = group[group[i]];
        return i;
    };
    const double r = std::max(t, 1.0);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            const Candidate& A = cands[i];
            const Candidate& B = cands[j];
            if (std::abs(A.draft.axis.Dot(B.draft.axis)) < 0.98) continue;
            const gp_Vec rel(A.mid, B.mid);
            const double s = rel.Dot(A.draft.axis);
            const double q = (rel - A.draft.axis * s).Magnitude();
            // One fold where their walls' overlaps on the line overlap each
            // other; pairs side by side on one line are separate folds.
            const double reach = 0.5 * (A.overlap + B.overlap) - kAxialTouch;
            if (std::abs(s) < reach && q < r) group[root(j)] = root(i);
        }
    }
    // Better founded: the walls share their fold edge, then the longer
    // contact, the closer approach, the larger walls.
    auto better = [](const Candidate& x, const Candidate& y) {
        if (x.sharedEdges != y.sharedEdges) return x.sharedEdges;
        if (std::abs(x.draft.length - y.draft.length) > 1e-6) return x.draft.length > y.draft.length;
        if (std::abs(x.draft.approach - y.draft.approach) > 1e-6) return x.draft.approach < y.draft.approach;
        return x.area > y.area + 1e-6;
    };
    std::vector<size_t> best(n, n);
    for (size_t i = 0; i < n; ++i) {
        size_t& b = best[root(i)];
        if (b == n || better(cands[i], cands[b])) b = i;
    }
    for (size_t i = 0; i < n; ++i) {
        if (best[root(i)] != i) continue;
        BendDraft& bd = cands[i].draft;
        const int index = static_cast<int>(w.rawBends.size());
        for (int k = 0; k < 2; ++k) bd.sides[k].rawBendIndex = index;
        w.rawBends.push_back(std::move(bd));
    }
}

}  // namespace morvane
