// Openings in the sheet skins: every inner closed wire of a skin face is
// classified as a round hole, a slot or a cutout. The same opening seen on
// both skins merges into one feature. Holes are handed on to the stepped-hole
// stage, which finishes the hole list; slots and cutouts are final here.
#include <algorithm>
#include <cmath>

#include <BRepAdaptor_Curve.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <ShapeAnalysis.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Circ.hxx>
#include <gp_Elips.hxx>
#include <gp_Lin.hxx>
#include <gp_Vec.hxx>

#include "analysis/analysis_stages.h"
#include "analysis/outline_frame.h"

namespace {

struct EdgeBit {
    int curveType = 3;  // 0 line, 1 circle, 2 ellipse, else another curve
    double length = 0.0;
    double radius = 0.0;
    double sweep = 0.0;
    gp_Pnt center{0, 0, 0};
    gp_Dir axis{1, 0, 0};
    gp_Dir lineDirection{1, 0, 0};
    gp_Pnt firstPoint;
    gp_Pnt lastPoint;
};

struct WireDraft {
    TopoDS_Wire wire;
    TopoDS_Face face;
    gp_Dir normal;
    gp_Pnt origin;
    gp_Vec outward;  // the host face's normal away from the material
    std::vector<EdgeBit> edges;
    std::vector<gp_Pnt> samples;
    double perimeter = 0.0;
};

struct ArcEnd {
    double radius = 0.0;
    double sweep = 0.0;  // radians
    gp_Pnt center;
    double along = 0.0;
};

// A slot or cutout under accumulation. The centre is the mean of the centres
// of the wires merged into it, so an opening seen on both skins sits on the
// sheet's mid-plane whichever skin the kernel lists first.
struct SlotAcc {
    MvSlotFeature slot;
    gp_Dir normal;
    gp_XYZ centerSum;
};

struct CutoutAcc {
    MvCutoutFeature cutout;
    gp_Dir normal;
    gp_XYZ centerSum;
};

MvVec3 to_vec3(const gp_XYZ& p) { return {p.X(), p.Y(), p.Z()}; }
gp_Pnt to_pnt(const MvVec3& v) { return gp_Pnt(v[0], v[1], v[2]); }

gp_Dir to_dir(const MvVec3& v) {
    gp_Vec d(v[0], v[1], v[2]);
    if (d.Magnitude() < 1e-12) return gp_Dir(0, 0, 1);
    return gp_Dir(d);
}

EdgeBit edge_bit(const TopoDS_Edge& edge) {
    EdgeBit b;
    BRepAdaptor_Curve curve(edge);
    const double first = curve.FirstParameter();
    const double last = curve.LastParameter();
    const double span = std::abs(last - first);
    b.firstPoint = curve.Value(first);
    b.lastPoint = curve.Value(last);
    switch (curve.GetType()) {
        case GeomAbs_Line:
            b.curveType = 0;
            b.length = span;
            b.lineDirection = curve.Line().Direction();
            break;
        case GeomAbs_Circle: {
            const gp_Circ c = curve.Circle();
            b.curveType = 1;
            b.length = span * c.Radius();
            b.radius = c.Radius();
            b.sweep = span;
            b.center = c.Location();
            b.axis = c.Axis().Direction();
            break;
        }
        case GeomAbs_Ellipse: {
            const gp_Elips e = curve.Ellipse();
            b.curveType = 2;
            b.radius = e.MinorRadius();
            b.sweep = span;
            b.center = e.Location();
            b.axis = e.Axis().Direction();
            b.length = std::max(span * e.MinorRadius(), b.firstPoint.Distance(b.lastPoint));
            break;
        }
        default: {
            b.curveType = 3;
            gp_Pnt prev = b.firstPoint;
            for (int k = 1; k <= 8; ++k) {
                const gp_Pnt p = curve.Value(first + k * span / 8.0);
                b.length += prev.Distance(p);
                prev = p;
            }
            break;
        }
    }
    return b;
}

void collect_wire_drafts(const PlaneFace& host, std::vector<WireDraft>& drafts) {
    const TopoDS_Wire outer = ShapeAnalysis::OuterWire(host.face);
    // The face's own normal: a plane whose axes are left-handed (a mirrored
    // model's) has its normal opposite to its axis.
    const gp_Vec outward = outward_normal(host.face);
    for (TopExp_Explorer ex(host.face, TopAbs_WIRE); ex.More(); ex.Next()) {
        const TopoDS_Wire& wire = TopoDS::Wire(ex.Current());
        if (!outer.IsNull() && wire.IsSame(outer)) continue;
        if (!wire.Closed()) continue;
        WireDraft d;
        d.wire = wire;
        d.face = host.face;
        d.normal = host.normal;
        d.origin = host.origin;
        d.outward = outward;
        for (BRepTools_WireExplorer we(wire, host.face); we.More(); we.Next()) {
            const TopoDS_Edge& edge = we.Current();
            d.edges.push_back(edge_bit(edge));
            d.perimeter += d.edges.back().length;
            BRepAdaptor_Curve curve(edge);
            double first = curve.FirstParameter(), last = curve.LastParameter();
            // In the wire's direction, so the samples walk around the opening.
            if (edge.Orientation() == TopAbs_REVERSED) std::swap(first, last);
            for (int k = 0; k <= 4; ++k) d.samples.push_back(curve.Value(first + k * (last - first) / 4.0));
        }
        if (!d.edges.empty() && d.perimeter > 0.5) drafts.push_back(std::move(d));
    }
}

// The frame of one opening in its host plane: the long axis D, the across
// axis, width W and length L of its samples in that frame, and the centre
// of the area its samples enclose (the mean of the samples for a wire that
// encloses none).
struct OpeningFrame {
    gp_Dir D{1, 0, 0};
    gp_Dir across{0, 1, 0};
    double W = 0.0;
    double L = 0.0;
    gp_Pnt center;
};

OpeningFrame opening_frame(const WireDraft& d, const std::vector<gp_Pnt>& pts, const PlaneFrame& fr) {
    const gp_Vec u(fr.u), v(fr.v);
    auto flat = [&](const gp_Pnt& p) {
        const gp_Vec r(d.origin, p);
        return std::make_pair(r.Dot(u), r.Dot(v));
    };
    std::vector<std::pair<double, double>> xy;
    xy.reserve(pts.size());
    for (const gp_Pnt& p : pts) xy.push_back(flat(p));
    std::vector<MvSegment2> lines;
    for (const EdgeBit& e : d.edges) {
        if (e.curveType != 0 || e.length < 0.45) continue;
        const auto a = flat(e.firstPoint), b = flat(e.lastPoint);
        lines.push_back(MvSegment2{a.first, a.second, b.first, b.second});
    }
    const MvOutlineSpan span = mv_points_outline_span(lines, xy);
    OpeningFrame of;
    const double cs = std::cos(span.angle), sn = std::sin(span.angle);
    const gp_Vec a = u * cs + v * sn, b = v * cs - u * sn;
    const bool alongA = span.span.along >= span.span.across;
    of.D = gp_Dir(alongA ? a : b);
    of.across = gp_Dir(alongA ? b : a);
    of.W = std::min(span.span.along, span.span.across);
    of.L = std::max(span.span.along, span.span.across);

    // Area centroid of the sample polygon: repeated samples at shared edge
    // ends and samples along a straight edge do not move it.
    double area2 = 0.0, cx = 0.0, cy = 0.0, mx = 0.0, my = 0.0;
    for (size_t i = 0; i < xy.size(); ++i) {
        const auto& p = xy[i];
        const auto& q = xy[(i + 1) % xy.size()];
        const double cr = p.first * q.second - q.first * p.second;
        area2 += cr;
        cx += (p.first + q.first) * cr;
        cy += (p.second + q.second) * cr;
        mx += p.first;
        my += p.second;
    }
    const double n = static_cast<double>(xy.size());
    double ox = mx / n, oy = my / n;
    if (std::abs(area2) > 1e-9 * std::max(1.0, of.L * of.L)) {
        ox = cx / (3.0 * area2);
        oy = cy / (3.0 * area2);
    }
    of.center = d.origin.Translated(u * ox + v * oy);
    return of;
}

// Round hole: true when the wire was taken as one.
bool try_round_hole(const WireDraft& d, const std::vector<ArcEnd>& arcs, double straight, double L,
                    double mergeDistance, std::vector<HoleAcc>& holes) {
    if (arcs.empty()) return false;
    // The reference radius and the centre are the sweep-weighted means of the
    // arcs, so neither depends on which arc the kernel lists first.
    double sweepSum = 0.0, radiusSum = 0.0;
    gp_XYZ centerSum(0, 0, 0);
    for (const ArcEnd& a : arcs) {
        sweepSum += a.sweep;
        radiusSum += a.radius * a.sweep;
        centerSum += a.center.XYZ() * a.sweep;
    }
    const double r0 = radiusSum / sweepSum;
    const double tol = std::max(0.04 * r0, 0.15);
    for (const ArcEnd& a : arcs)
        if (std::abs(a.radius - r0) > tol) return false;
    if (!(sweepSum > 5.6)) return false;
    if (!(straight < 0.8)) return false;
    if (!(L < 2.4 * r0)) return false;

    const double diameter = 2.0 * r0;
    const gp_Pnt center(centerSum / sweepSum);
    for (HoleAcc& h : holes) {
        if (center.Distance(to_pnt(h.hole.center)) >= mergeDistance) continue;
        if (!(std::abs(to_dir(h.hole.axis).Dot(d.normal)) > 0.95)) continue;
        if (!(std::abs(h.hole.diameter - diameter) <= 0.15)) continue;
        // The other skin of the same sheet: the two faces bound material
        // between them. A hole through a tab lapped against a wall is seen
        // 0.1 mm from the wall's hole, in a face that bounds another sheet.
        if (h.fromWire && !(bound_one_sheet(h.skinOutward, h.skinPoint, d.outward, d.origin) &&
                            bound_one_sheet(d.outward, d.origin, h.skinOutward, h.skinPoint)))
            continue;
        // Same opening on the other skin: the centre becomes the mean of
        // the merged wires' centres.
        const double n = static_cast<double>(h.hole.faces);
        const gp_XYZ merged = (to_pnt(h.hole.center).XYZ() * n + center.XYZ()) / (n + 1.0);
        h.hole.center = to_vec3(merged);
        h.hole.faces += 1;
        h.hole.through = 1;
        h.hole.confidence = std::min(h.hole.confidence + 0.08, 0.95);
        return true;
    }
    HoleAcc h;
    h.hole.diameter = diameter;
    h.hole.center = to_vec3(center.XYZ());
    h.hole.axis = to_vec3(d.normal.XYZ());
    h.hole.through = 0;
    h.hole.confidence = 0.8;
    h.hole.faces = 1;
    h.reported = true;
    h.fromWire = true;
    h.skinOutward = d.outward;
    h.skinPoint = d.origin;
    holes.push_back(h);
    return true;
}

bool try_slot(const WireDraft& d, std::vector<ArcEnd> arcs, double shortLen, double W, double L,
              const gp_Dir& D, const gp_Dir& across, double mergeDistance,
              std::vector<SlotAcc>& slots) {
    if (arcs.size() < 2 || !(W > 0.8) || !(L > 1.12 * W)) return false;
    std::sort(arcs.begin(), arcs.end(),
              [](const ArcEnd& a, const ArcEnd& b) { return a.along < b.along; });
    const double lo = arcs.front().along, hi = arcs.back().along;
    if (!(hi - lo > 0.35 * W)) return false;
    const double m = 0.5 * (lo + hi);
    double sweepLow = 0.0, sweepHigh = 0.0, radLow = 0.0, radHigh = 0.0;
    gp_XYZ centerLow(0, 0, 0), centerHigh(0, 0, 0);
    int nLow = 0, nHigh = 0;
    for (const ArcEnd& a : arcs) {
        if (a.along <= m) {
            sweepLow += a.sweep;
            radLow += a.radius;
            centerLow += a.center.XYZ() * a.sweep;
            ++nLow;
        } else {
            sweepHigh += a.sweep;
            radHigh += a.radius;
            centerHigh += a.center.XYZ() * a.sweep;
            ++nHigh;
        }
    }
    if (nLow == 0 || nHigh == 0) return false;
    if (!(sweepLow > 1.6 && sweepLow < 4.2) || !(sweepHigh > 1.6 && sweepHigh < 4.2)) return false;
    const double rLow = radLow / nLow, rHigh = radHigh / nHigh;
    if (!(std::abs(rLow - rHigh) <= std::max(0.06 * std::max(rLow, rHigh), 0.35))) return false;
    const double s = rLow + rHigh;
    if (!(std::abs(W - s) <= std::max(0.12 * W, 0.8))) return false;

    // Width refinement from the straight sides.
    std::vector<double> positions;
    for (const EdgeBit& e : d.edges) {
        if (e.curveType != 0) continue;
        if (!(e.length >= std::max(0.15 * L, 1.0))) continue;
        if (!(std::abs(e.lineDirection.Dot(D)) >= 0.9)) continue;
        positions.push_back(gp_Vec(d.origin, e.firstPoint).Dot(gp_Vec(across)));
    }
    if (positions.size() >= 2) {
        const auto mm = std::minmax_element(positions.begin(), positions.end());
        const double spread = *mm.second - *mm.first;
        if (spread > 0.5 && std::abs(spread - s) < std::max(0.08 * spread, 0.6)) W = spread;
    }
    const double confidence = shortLen > 0.15 * d.perimeter ? 0.62 : 0.86;
    // The centre lies midway between the centres of the two end arcs, and
    // the length runs from end to end: neither depends on how the kernel
    // split or sampled the outline.
    const gp_Pnt endLow(centerLow / sweepLow), endHigh(centerHigh / sweepHigh);
    const gp_Pnt c((endLow.XYZ() + endHigh.XYZ()) * 0.5);
    L = endLow.Distance(endHigh) + s;

    for (SlotAcc& acc : slots) {
        if (!(std::abs(acc.normal.Dot(d.normal)) >= 0.95)) continue;
        if (!(to_pnt(acc.slot.center).Distance(c) < mergeDistance)) continue;
        if (!(std::abs(acc.slot.width - W) <= 0.4)) continue;
        if (!(std::abs(acc.slot.length - L) <= 0.8)) continue;
        acc.slot.wires += 1;
        acc.slot.confidence = std::max(acc.slot.confidence, confidence);
        acc.centerSum += c.XYZ();
        acc.slot.center = to_vec3(acc.centerSum / acc.slot.wires);
        return true;
    }
    SlotAcc acc;
    acc.slot.width = W;
    acc.slot.length = L;
    acc.slot.center = to_vec3(c.XYZ());
    acc.slot.direction = to_vec3(D.XYZ());
    acc.slot.endRadius = s / 2.0;
    acc.slot.confidence = confidence;
    acc.slot.wires = 1;
    acc.normal = d.normal;
    acc.centerSum = c.XYZ();
    slots.push_back(acc);
    return true;
}

void try_cutout(const WireDraft& d, size_t arcCount, double shortLen, double W, double L,
                const gp_Dir& D, const gp_Pnt& c, double mergeDistance,
                std::vector<CutoutAcc>& cutouts) {
    if (!(W > 0.4) || !(d.perimeter > 2.0)) return;
    const double confidence = shortLen > 0.15 * d.perimeter ? 0.6 : 0.82;
    for (CutoutAcc& acc : cutouts) {
        if (!(std::abs(acc.normal.Dot(d.normal)) >= 0.95)) continue;
        if (!(to_pnt(acc.cutout.center).Distance(c) < mergeDistance)) continue;
        if (!(std::abs(acc.cutout.width - W) <= 0.4)) continue;
        if (!(std::abs(acc.cutout.length - L) <= 0.4)) continue;
        acc.cutout.count += 1;
        acc.cutout.confidence = std::max(acc.cutout.confidence, confidence);
        acc.centerSum += c.XYZ();
        acc.cutout.center = to_vec3(acc.centerSum / acc.cutout.count);
        return;
    }
    CutoutAcc acc;
    acc.cutout.width = W;
    acc.cutout.length = L;
    acc.cutout.center = to_vec3(c.XYZ());
    acc.cutout.direction = to_vec3(D.XYZ());
    acc.cutout.normal = to_vec3(d.normal.XYZ());
    acc.cutout.perimeter = d.perimeter;
    acc.cutout.edgeCount = static_cast<int32_t>(d.edges.size());
    acc.cutout.arcCount = static_cast<int32_t>(arcCount);
    acc.cutout.confidence = confidence;
    acc.cutout.count = 1;
    acc.normal = d.normal;
    acc.centerSum = c.XYZ();
    cutouts.push_back(acc);
}

}  // namespace

MvVec3 canonical_axis(const MvVec3& d) {
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs(d[i]) > std::abs(d[k]) + 1e-9) k = i;
    if (d[k] < 0) return {-d[0] + 0.0, -d[1] + 0.0, -d[2] + 0.0};
    return {d[0] + 0.0, d[1] + 0.0, d[2] + 0.0};
}

void find_openings(AnalysisWork& w, MvAnalysis& a) {
    const double mergeDistance = std::max(1.2 * w.t, 2.0);

    std::vector<WireDraft> drafts;
    for (size_t i = 0; i < w.planes.size(); ++i) {
        if (w.anyCluster && !(i < w.skin.size() && w.skin[i])) continue;
        collect_wire_drafts(w.planes[i], drafts);
    }

    std::vector<SlotAcc> slots;
    std::vector<CutoutAcc> cutouts;
    for (const WireDraft& d : drafts) {
        // Measured in the opening's own frame (along its straight edges, else
        // its main axis), never along axes that depend on how the part is
        // turned in space.
        const PlaneFrame fr = plane_frame(d.normal);
        const std::vector<gp_Pnt> pts = d.samples.empty() ? std::vector<gp_Pnt>{d.origin} : d.samples;
        const OpeningFrame of = opening_frame(d, pts, fr);
        const gp_Dir& D = of.D;
        const double W = of.W, L = of.L;
        const gp_Pnt c = of.center;

        double shortLen = 0.0, straight = 0.0;
        std::vector<ArcEnd> arcs;
        for (const EdgeBit& e : d.edges) {
            if (e.length < 0.45) {
                shortLen += e.length;
                continue;
            }
            if (e.curveType == 0) {
                straight += e.length;
            } else if ((e.curveType == 1 || e.curveType == 2) && e.radius > 0.4 && e.sweep > 0.4) {
                ArcEnd arc;
                arc.radius = e.radius;
                arc.sweep = e.sweep;
                arc.center = e.center;
                arc.along = gp_Vec(d.origin, e.center).Dot(gp_Vec(D));
                arcs.push_back(arc);
            }
        }

        if (try_round_hole(d, arcs, straight, L, mergeDistance, w.holeAccs)) continue;
        if (try_slot(d, arcs, shortLen, W, L, D, of.across, mergeDistance, slots)) continue;
        try_cutout(d, arcs.size(), shortLen, W, L, D, c, mergeDistance, cutouts);
    }

    a.slots.clear();
    for (SlotAcc& s : slots) {
        s.slot.direction = canonical_axis(s.slot.direction);
        a.slots.push_back(s.slot);
    }
    a.cutouts.clear();
    for (CutoutAcc& c : cutouts) {
        c.cutout.direction = canonical_axis(c.cutout.direction);
        // A cutout seen on both skins belongs to neither skin in particular.
        if (c.cutout.count > 1) c.cutout.normal = canonical_axis(c.cutout.normal);
        a.cutouts.push_back(c.cutout);
    }
}
