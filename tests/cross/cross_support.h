// Small hand-built inputs of the cross-format tests: a flat plate as the
// analysis would describe it, and its DXF blank written as group-code text
// in any placement.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "analysis/analysis_records.h"
#include "drawings/dxf_reader.h"
#include "fixtures/fixtures.h"
#include "flat/flat_records.h"

namespace cross_support {

// Where the blank lies in the drawing: the plate point (x, y) is mirrored
// (x -> -x) when `mirror`, scaled by `scale`, turned by `angleDeg` and moved
// by (dx, dy). Hole and slot sizes are scaled by `scale` times `sizeScale`.
struct Placement {
    double angleDeg = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    bool mirror = false;
    double scale = 1.0;
    double sizeScale = 1.0;
};

inline void place(const Placement& p, double x, double y, double& ox, double& oy) {
    if (p.mirror) x = -x;
    x *= p.scale;
    y *= p.scale;
    const double a = p.angleDeg * M_PI / 180.0;
    ox = std::cos(a) * x - std::sin(a) * y + p.dx;
    oy = std::sin(a) * x + std::cos(a) * y + p.dy;
}

inline std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9f", v);
    return b;
}

inline std::string rec(const std::string& type,
                       const std::vector<std::pair<int, std::string>>& fields) {
    std::string s = "  0\n" + type + "\n";
    for (const auto& f : fields) s += std::to_string(f.first) + "\n" + f.second + "\n";
    return s;
}

inline std::string line(const Placement& p, double x0, double y0, double x1, double y1) {
    double a, b, c, d;
    place(p, x0, y0, a, b);
    place(p, x1, y1, c, d);
    return rec("LINE", {{10, num(a)}, {20, num(b)}, {11, num(c)}, {21, num(d)}});
}

// A counter-clockwise arc of the plate from angle a0 to a1 (degrees), placed.
inline std::string arc(const Placement& p, double cx, double cy, double r, double a0, double a1) {
    double sx, sy, ex, ey, ccx, ccy;
    place(p, cx + r * std::cos(a0 * M_PI / 180), cy + r * std::sin(a0 * M_PI / 180), sx, sy);
    place(p, cx + r * std::cos(a1 * M_PI / 180), cy + r * std::sin(a1 * M_PI / 180), ex, ey);
    place(p, cx, cy, ccx, ccy);
    if (p.mirror) std::swap(sx, ex), std::swap(sy, ey);  // a mirror turns the sense
    const double s = std::atan2(sy - ccy, sx - ccx) * 180 / M_PI;
    const double e = std::atan2(ey - ccy, ex - ccx) * 180 / M_PI;
    return rec("ARC", {{10, num(ccx)},
                       {20, num(ccy)},
                       {40, num(r * p.scale * p.sizeScale)},
                       {50, num(s)},
                       {51, num(e)}});
}

inline std::string circle(const Placement& p, double x, double y, double diameter) {
    double cx, cy;
    place(p, x, y, cx, cy);
    return rec("CIRCLE",
               {{10, num(cx)}, {20, num(cy)}, {40, num(diameter / 2 * p.scale * p.sizeScale)}});
}

// A drawing of the given entities.
inline std::string dxf_of(const std::string& entities) {
    return rec("SECTION", {{2, "ENTITIES"}}) + entities + rec("ENDSEC", {}) + rec("EOF", {});
}

// A counter-clockwise arc from a0 to a1 written as `pieces` arcs that
// continue each other, the last piece first (writers do not keep the order).
inline std::string split_arc(const Placement& p, double cx, double cy, double r, double a0,
                             double a1, int pieces) {
    std::string out;
    for (int i = pieces; i-- > 0;)
        out += arc(p, cx, cy, r, a0 + (a1 - a0) * i / pieces, a0 + (a1 - a0) * (i + 1) / pieces);
    return out;
}

// The blank of a plate: outline, a circle per hole, each slot as two end
// arcs (each split into `endPieces` arcs) and two side lines; `extra`
// circles (x, y, diameter) are added.
inline std::string blank_dxf(const fixtures::PlateSpec& spec, const Placement& p,
                             const std::vector<fixtures::Hole>& extra = {}, int endPieces = 1) {
    std::string body;
    const double L = spec.length, W = spec.width;
    body += line(p, 0, 0, L, 0) + line(p, L, 0, L, W) + line(p, L, W, 0, W) + line(p, 0, W, 0, 0);
    for (const auto& h : spec.holes) body += circle(p, h.x, h.y, h.diameter);
    for (const auto& h : extra) body += circle(p, h.x, h.y, h.diameter);
    for (const auto& s : spec.slots) {
        const double a = s.angleDeg * M_PI / 180, r = s.width / 2, half = s.length / 2 - r;
        const double ux = std::cos(a), uy = std::sin(a);
        const double c0x = s.x - half * ux, c0y = s.y - half * uy;
        const double c1x = s.x + half * ux, c1y = s.y + half * uy;
        body += split_arc(p, c1x, c1y, r, s.angleDeg - 90, s.angleDeg + 90, endPieces);
        body += split_arc(p, c0x, c0y, r, s.angleDeg + 90, s.angleDeg + 270, endPieces);
        body += line(p, c0x + r * uy, c0y - r * ux, c1x + r * uy, c1y - r * ux);
        body += line(p, c0x - r * uy, c0y + r * ux, c1x - r * uy, c1y + r * ux);
    }
    return dxf_of(body);
}

// The flat blank of a bent part whose bends all turn left by 90 degrees, as
// a plate: the legs unfolded one after the other along x with bend
// allowances of k-factor `k` (each bend takes the outer setback r + t from
// both legs), the part's width along y, every leg hole at its unfolded place.
inline fixtures::PlateSpec bent_blank(const fixtures::BentSpec& spec, double k) {
    const size_t n = spec.legs.size();
    std::vector<double> start(n, 0.0);  // blank x of each leg's outer start corner
    double x = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double setback = i > 0 ? spec.radii[i - 1] + spec.t : 0.0;
        start[i] = x - setback;
        x = start[i] + spec.legs[i];
        if (i + 1 < n) {
            const double r = spec.radii[i];
            x += -(r + spec.t) + M_PI / 2 * (r + k * spec.t);
        }
    }
    fixtures::PlateSpec plate;
    plate.length = x;
    plate.width = spec.width;
    plate.t = spec.t;
    for (const auto& h : spec.holes)
        plate.holes.push_back({start[h.leg] + h.along, h.across, h.diameter});
    return plate;
}

inline morvane::MvGeometryModel read_dxf(const std::string& text) {
    fixtures::TempDir dir;
    const std::string path = dir.file("blank.dxf");
    fixtures::write_text(path, text);
    return morvane::import_dxf(path);
}

inline morvane::MvEdge edge_line(double x0, double y0, double z0, double x1, double y1, double z1) {
    morvane::MvEdge e;
    e.kind = morvane::MV_EDGE_LINE;
    e.start = {x0, y0, z0};
    e.end = {x1, y1, z1};
    return e;
}

// An arc or circle around (cx, cy) in the drawing plane, from angle 0.
inline morvane::MvEdge edge_round(morvane::MvEdgeKind kind, double cx, double cy, double r,
                                  double sweep) {
    morvane::MvEdge e;
    e.kind = kind;
    e.center = {cx, cy, 0};
    e.radius = r;
    e.hasCenter = true;
    e.sweepDeg = sweep;
    e.hasSweep = true;
    e.start = {cx + r, cy, 0};
    e.end = {cx - r, cy, 0};
    return e;
}

// The analysis of a flat plate as the model would give it: holes and slots
// at mid-thickness, the outline edges of both skins, the sheet normal +z.
inline MvAnalysis plate_analysis(const fixtures::PlateSpec& spec) {
    MvAnalysis a;
    a.ok = 1;
    a.geometry.source.path = "plate.step";
    a.geometry.source.format = morvane::MV_SOURCE_STEP;
    a.sheetNormal = {0, 0, 1};
    a.sheetNormalKnown = 1;
    a.representation = "EXACT_ANALYTIC";
    MvThicknessCandidate t;
    t.value = spec.t;
    t.confidence = 0.9;
    t.evidence = "two opposed plane faces";
    a.thicknessCandidates.push_back(t);
    a.selectedThickness = 0;
    for (double z : {0.0, spec.t}) {
        const double L = spec.length, W = spec.width;
        a.geometry.edges.push_back(edge_line(0, 0, z, L, 0, z));
        a.geometry.edges.push_back(edge_line(L, 0, z, L, W, z));
        a.geometry.edges.push_back(edge_line(L, W, z, 0, W, z));
        a.geometry.edges.push_back(edge_line(0, W, z, 0, 0, z));
    }
    for (const auto& h : spec.holes) {
        MvHoleFeature f;
        f.diameter = h.diameter;
        f.center = {h.x, h.y, spec.t / 2};
        f.axis = {0, 0, 1};
        f.through = 1;
        f.confidence = 0.9;
        a.holes.push_back(f);
    }
    for (const auto& s : spec.slots) {
        MvSlotFeature f;
        f.width = s.width;
        f.length = s.length;
        f.endRadius = s.width / 2;
        f.center = {s.x, s.y, spec.t / 2};
        f.direction = {std::cos(s.angleDeg * M_PI / 180), std::sin(s.angleDeg * M_PI / 180), 0};
        f.confidence = 0.85;
        a.slots.push_back(f);
    }
    return a;
}

// A bent part (bends turning left by 90 degrees) as the analysis and the flat
// build would describe it: the leg holes at mid-thickness in the folded
// part, and on the flat pattern at their places in `bent_blank` (ids from 1,
// the blank's outline as its contour).
struct BentModel {
    MvAnalysis analysis;
    morvane::MvFlatPattern flat;
};

inline BentModel bent_model(const fixtures::BentSpec& spec, double k) {
    BentModel m;
    MvAnalysis& a = m.analysis;
    a.ok = 1;
    a.geometry.source.path = "bent.step";
    a.geometry.source.format = morvane::MV_SOURCE_STEP;
    a.sheetNormal = {0, 1, 0};  // the first leg's
    a.sheetNormalKnown = 1;
    a.representation = "EXACT_ANALYTIC";
    // Outer start corner and direction of each leg in the section plane.
    std::vector<double> qx(spec.legs.size()), qy(spec.legs.size()), dx(spec.legs.size()),
        dy(spec.legs.size());
    double x = 0, y = 0, heading = 0;
    for (size_t i = 0; i < spec.legs.size(); ++i) {
        qx[i] = x;
        qy[i] = y;
        dx[i] = std::cos(heading);
        dy[i] = std::sin(heading);
        x += spec.legs[i] * dx[i];
        y += spec.legs[i] * dy[i];
        heading += M_PI / 2;
        a.geometry.edges.push_back(edge_line(qx[i], qy[i], 0, x, y, 0));
    }
    const fixtures::PlateSpec blank = bent_blank(spec, k);
    for (size_t i = 0; i < spec.holes.size(); ++i) {
        const auto& h = spec.holes[i];
        MvHoleFeature f;
        f.diameter = h.diameter;
        // Half a thickness to the material's side, the leg's left.
        f.center = {qx[h.leg] + h.along * dx[h.leg] - spec.t / 2 * dy[h.leg],
                    qy[h.leg] + h.along * dy[h.leg] + spec.t / 2 * dx[h.leg], h.across};
        f.axis = {-dy[h.leg], dx[h.leg], 0};
        f.through = 1;
        f.confidence = 0.9;
        a.holes.push_back(f);
        morvane::MvFlatFeature ff;
        ff.id = static_cast<int32_t>(i) + 1;
        ff.kind = "hole";
        ff.x = blank.holes[i].x;
        ff.y = blank.holes[i].y;
        ff.diameter = h.diameter;
        m.flat.holes.push_back(ff);
    }
    m.flat.status = morvane::EXACT_GEOMETRY;
    m.flat.placedBendLines = static_cast<int32_t>(spec.legs.size()) - 1;
    m.flat.placedFlanges = static_cast<int32_t>(spec.legs.size());
    m.flat.contours.push_back(
        {{0, 0}, {blank.length, 0}, {blank.length, blank.width}, {0, blank.width}, {0, 0}});
    return m;
}

// A U channel with holes of four diameters on all three legs, none placed
// symmetrically.
inline fixtures::BentSpec channel_with_leg_holes() {
    return fixtures::BentSpec{
        2.0,
        40.0,
        {30.0, 60.0, 30.0},
        {90.0, 90.0},
        {2.0, 2.0},
        {{0, 15.0, 12.0, 5.0}, {1, 20.0, 28.0, 6.5}, {1, 42.0, 14.0, 8.0}, {2, 18.0, 30.0, 4.0}}};
}

// A plate with two holes of one diameter, one of another and a slot.
inline fixtures::PlateSpec slotted_plate() {
    return fixtures::PlateSpec{
        120.0, 80.0, 2.5, {{15, 15, 8.5}, {105, 15, 8.5}, {60, 55, 12}}, {{45, 35, 40, 10, 0}}};
}

}  // namespace cross_support
