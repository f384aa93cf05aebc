// Time of the STEP-DXF alignment on a perforated panel: a grid of equal
// holes plus one slot, the drawing turned, mirrored and moved. Prints the
// outcome and the wall time of the resolution.
// Usage: align_panel [columns] [rows]   (default 20 x 20 = 400 holes)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/analysis_records.h"
#include "drawings/cross_format.h"
#include "drawings/feature_sets.h"

using namespace morvane;

namespace {

constexpr double kPi = 3.141592653589793;

// Plate point -> drawing point: mirrored in x, turned by 35 degrees, moved.
void place(double x, double y, double& ox, double& oy) {
    // Order matters: the point is mirrored first, then turned, then moved. With the default size,
    // corner (240, 0) becomes (-240, 0), then about (-196.6, -137.7), and lands near (213.4,
    // -212.7).
    const double a = 35.0 * kPi / 180.0;
    x = -x;
    ox = std::cos(a) * x - std::sin(a) * y + 410.0;
    oy = std::sin(a) * x + std::cos(a) * y - 75.0;
}

MvEdge line_edge(double x0, double y0, double z0, double x1, double y1, double z1) {
    MvEdge e;
    e.kind = MV_EDGE_LINE;
    e.start = {x0, y0, z0};
    e.end = {x1, y1, z1};
    return e;
}

// Start and end coincide for both kinds, so only the kind and the sweep tell a full circle from a
// slot end.
MvEdge round_edge(MvEdgeKind kind, double cx, double cy, double r, double sweep) {
    MvEdge e;
    e.kind = kind;
    e.center = {cx, cy, 0};
    e.radius = r;
    e.hasCenter = true;
    e.sweepDeg = sweep;
    e.hasSweep = true;
    e.start = {cx + r, cy, 0};
    e.end = e.start;
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1; the default of 20 applies only when
    // the argument is absent.
    const int cols = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int rows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    // The extra length holds the slot: with 20 columns L is 240, the last hole centre is at x =
    // 205 and the slot spans 222 to 228.
    const double L = cols * 10.0 + 40.0, W = rows * 10.0 + 20.0, t = 1.5;

    MvAnalysis a;
    a.sheetNormal = {0, 0, 1};
    a.sheetNormalKnown = 1;
    a.geometry.source.path = "panel.step";
    MvGeometryModel d;
    d.source.path = "panel.dxf";
    // The first corner is repeated so that corners[k + 1] closes the outline at k = 3.
    const double corners[5][2] = {{0, 0}, {L, 0}, {L, W}, {0, W}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
        const double* p = corners[k];
        const double* q = corners[k + 1];
        a.geometry.edges.push_back(line_edge(p[0], p[1], 0, q[0], q[1], 0));
        double x0, y0, x1, y1;
        place(p[0], p[1], x0, y0);
        place(q[0], q[1], x1, y1);
        d.edges.push_back(line_edge(x0, y0, 0, x1, y1, 0));
    }
    for (int i = 0; i < cols; ++i) {
        for (int j = 0; j < rows; ++j) {
            MvHoleFeature h;
            h.diameter = 4.0;
            h.center = {15.0 + 10.0 * i, 15.0 + 10.0 * j, t / 2};
            h.through = 1;
            a.holes.push_back(h);
            double x, y;
            place(h.center[0], h.center[1], x, y);
            // The radius must stay half of h.diameter, since the alignment pairs holes only when
            // their diameters agree within 0.08 mm.
            d.edges.push_back(round_edge(MV_EDGE_CIRCLE, x, y, 2.0, 360));
        }
    }
    // A slot along y beside the grid: 16 long, 6 wide.
    MvSlotFeature s;
    s.width = 6;
    s.length = 16;
    s.endRadius = 3;
    // The low slot breaks the grid's symmetry about mid-height (110 for 20 rows). With 2 rows
    // mid-height is 20 as well, and the panel becomes symmetric about that line.
    s.center = {cols * 10.0 + 25.0, 20.0, t / 2};
    s.direction = {0, 1, 0};
    a.slots.push_back(s);
    // The end arcs are centred (16 - 6) / 2 = 5 mm either side of the slot's centre.
    for (double dy : {-5.0, 5.0}) {
        double x, y;
        place(s.center[0], s.center[1] + dy, x, y);
        d.edges.push_back(round_edge(MV_EDGE_ARC, x, y, 3.0, 180));
    }

    const MvFeatureSet step = features_from_step(a);
    const MvFeatureSet dxf = features_from_dxf(d);
    // Both feature sets are built before the clock starts, so the time covers the resolution
    // alone.
    const auto t0 = std::chrono::steady_clock::now();
    const MvAnalysisResult r = resolve_cross_format({step, dxf});
    const auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();

    std::printf("holes %zu, slots %zu, drawing circles %zu\n", step.holes.size(), step.slots.size(),
                dxf.holeCandidates.size());
    std::printf("alignment %s, matched %d, residual %.6f mm, confidence %.3f\n",
                mv_name(r.alignment), r.matchedFeatures, r.residualMm, r.alignmentConfidence);
    // For normal (0, 0, 1) the aligner's axes are u = +y and v = -x, so exchanging them already
    // yields place()'s mirrored (-x, y). A correct match therefore shows 35 degrees, mirrored 0
    // and swapped 1.
    std::printf("rotation %.3f deg, mirrored %d, swapped %d\n", r.rotationDeg, r.mirrored,
                r.swapped);
    for (const std::string& w : r.warnings) std::printf("warning: %s\n", w.c_str());
    std::printf("resolution %.1f ms\n", ms);
    return 0;
}
