// Cycle bends: a logical bend outside the spanning tree offers a second way to
// place one of its flanges. Both placements of that flange are compared; a
// cycle that does not close can only be flattened by cutting a seam.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "flat/flat_work.h"

namespace morvane {

namespace {

constexpr double kPi = 3.141592653589793;

// Flange ids from the root down to `flange`.
std::vector<int> tree_path_to_root(const FlatWork& w, int flange) {
    std::vector<int> path;
    if (flange < 0) return path;
    std::vector<bool> seen(w.parentFlange.size(), false);
    int f = flange;
    while (f >= 0 && static_cast<size_t>(f) < w.parentFlange.size() && !seen[f]) {
        seen[f] = true;
        path.push_back(f);
        if (f == w.root) break;
        const int p = w.parentFlange[f];
        if (p == f || p < 0) break;
        f = p;
    }
    return std::vector<int>(path.rbegin(), path.rend());
}

std::string fixed3(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

std::string point_label_text(const std::string& label, const MvFlatPoint& p) {
    return label + " " + fixed3(p.x) + " " + fixed3(p.y);
}

double angle_between(const gp_Vec& a, const gp_Vec& b) {
    const double la = a.Magnitude();
    const double lb = b.Magnitude();
    if (la < 1e-9 || lb < 1e-9) return 0.0;
    double c = a.Dot(b) / (la * lb);
    c = std::fmax(-1.0, std::fmin(1.0, c));
    return std::acos(c) * 180.0 / kPi;
}

gp_Vec flat_vec(const MvFlatPoint& from, const MvFlatPoint& to) { return gp_Vec(to.x - from.x, to.y - from.y, 0.0); }

// Of the two signs of a cycle bend's rotation, the one that lays flange B on
// the far side of the fold line from flange A's own outline, where the sheet
// continues; 0 when the fold line or A's outline gives no side, or both
// signs land on the same side.
double sign_away_from_flange(const Placed& pa, const gp_Vec& axis, const gp_Pnt& axisPoint, const gp_Pnt& C,
                             double theta) {
    if (pa.outline.empty()) return 0.0;
    const MvFlatPoint F1 = map_local(pa, axisPoint);
    const MvFlatPoint F2 = map_local(pa, axisPoint.Translated(axis));
    const double L = std::hypot(F2.x - F1.x, F2.y - F1.y);
    if (!(L > 1e-6)) return 0.0;
    const double nx = -(F2.y - F1.y) / L;
    const double ny = (F2.x - F1.x) / L;
    double cx = 0.0, cy = 0.0;
    for (const MvFlatPoint& p : pa.outline) {
        cx += p.x;
        cy += p.y;
    }
    cx /= static_cast<double>(pa.outline.size());
    cy /= static_cast<double>(pa.outline.size());
    const double sideA = nx * (cx - F1.x) + ny * (cy - F1.y);
    int away = 0;
    double chosen = 0.0;
    for (const double sign : {1.0, -1.0}) {
        Placed trial = pa;
        trial.chain.insert(trial.chain.begin(), SpinStep{axis, axisPoint, sign * theta});
        const MvFlatPoint P = map_local(trial, C);
        if (sideA * (nx * (P.x - F1.x) + ny * (P.y - F1.y)) < 0.0) {
            ++away;
            chosen = sign;
        }
    }
    return away == 1 ? chosen : 0.0;
}

}  // namespace

void check_bend_cycles(FlatWork& w, MvFlatBuild& b) {
    // The checks time starts when the flat features end; without them, here.
    if (w.checksStartMs <= 0.0) w.checksStartMs = mv_now_ms();
    MvSheetGraph& g = b.graph;
    MvFlatPattern& flat = b.flat;
    const int nf = static_cast<int>(w.placements.size());
    auto placed = [&](int f) { return f >= 0 && f < nf && w.placements[f].placed; };

    for (const MvGraphBend& bend : g.bends) {
        if (bend.traversalEdge) continue;
        const int A = bend.flangeA;
        const int B = bend.flangeB;
        if (A < 0 || B < 0 || !placed(A) || !placed(B) || static_cast<size_t>(B) >= w.flangeSeeds.size() ||
            w.flangeSeeds[B] < 0) {
            ++w.failingCycles;
            continue;
        }
        const std::vector<gp_Pnt> pts = outer_points(w.sides[w.flangeSeeds[B]].face);
        if (pts.empty()) continue;
        gp_XYZ sum(0, 0, 0);
        for (const gp_Pnt& p : pts) sum += p.XYZ();
        const gp_Pnt C(sum / static_cast<double>(pts.size()));

        const Placed& pa = w.placements[A];
        const Placed& pb = w.placements[B];
        const MvFlatPoint T = map_local(pb, C);

        gp_Vec axis(bend.axis[0], bend.axis[1], bend.axis[2]);
        if (axis.Magnitude() > 1e-12) axis /= axis.Magnitude();
        const gp_Pnt axisPoint = bend_fold_point(w, bend);
        const double theta = bend.bendRotationAngle * kPi / 180.0;
        const double plus = rotation_plane_residual(theta, axis, axisPoint, pts, pa);
        const double minus = rotation_plane_residual(-theta, axis, axisPoint, pts, pa);
        double angle = plus <= minus ? theta : -theta;
        // A sharp fold turns about its inner corner, so both signs can seat B
        // (its skins land one thickness apart either way). The axis sign
        // follows the kernel's face order and must not decide then: B goes
        // to the sheet's side, away from A.
        if (std::fabs(plus - minus) <= 0.1 * w.t && std::fmax(plus, minus) <= 1.1 * w.t) {
            const double sign = sign_away_from_flange(pa, axis, axisPoint, C, theta);
            if (sign != 0.0) angle = sign * theta;
        }

        Placed cycle = pa;
        cycle.chain.insert(cycle.chain.begin(), SpinStep{axis, axisPoint, angle});
        const MvFlatPoint P0 = map_local(cycle, C);
        const MvFlatPoint F1 = map_local(pa, axisPoint);
        const MvFlatPoint F2 = map_local(pa, axisPoint.Translated(axis));
        const double L = std::hypot(F2.x - F1.x, F2.y - F1.y);
        if (L > 1e-6) {
            double nx = -(F2.y - F1.y) / L;
            double ny = (F2.x - F1.x) / L;
            if (nx * (P0.x - F1.x) + ny * (P0.y - F1.y) < 0) {
                nx = -nx;
                ny = -ny;
            }
            cycle.offsetX += nx * bend.bendAllowance;
            cycle.offsetY += ny * bend.bendAllowance;
        }
        const MvFlatPoint K = map_local(cycle, C);

        MvClosureConstraint c;
        c.fromFlange = A;
        c.toFlange = B;
        c.bendId = bend.id;
        c.positionResidual = std::hypot(K.x - T.x, K.y - T.y);

        gp_Vec d = pb.xAxis;
        if (d.Magnitude() > 1e-12) d /= d.Magnitude();
        if (std::fabs(pb.normal.Dot(d)) > 0.9) d = pb.yAxis;
        const gp_Pnt Q = C.Translated(d * 20.0);
        c.angleResidual = angle_between(flat_vec(T, map_local(pb, Q)), flat_vec(K, map_local(cycle, Q)));

        const std::vector<int> PB = tree_path_to_root(w, B);
        const std::vector<int> PA = tree_path_to_root(w, A);
        const std::string first =
            point_label_text("T0 folded", w.root >= 0 && w.root < nf ? map_local(w.placements[w.root], C) : T);
        auto path_entry = [&](size_t k, int f) {
            return point_label_text("T" + std::to_string(k) + " flange " + std::to_string(f) + " bend " +
                                        std::to_string(w.parentBend[f]),
                                    map_local(w.placements[f], C));
        };
        c.treePath.push_back(first);
        for (size_t k = 1; k < PB.size(); ++k) c.treePath.push_back(path_entry(k, PB[k]));
        c.cyclePath.push_back(first);
        for (size_t k = 1; k < PA.size(); ++k) c.cyclePath.push_back(path_entry(k, PA[k]));
        c.cyclePath.push_back(
            point_label_text("T" + std::to_string(PA.size()) + " cycle bend " + std::to_string(bend.id), K));

        size_t i = 0;
        while (i < PB.size() && i < PA.size() && PB[i] == PA[i]) ++i;
        const int branch = i == 0 ? w.root : PB[i - 1];
        c.branchPoint = "flange " + std::to_string(branch);
        if (i < PB.size()) c.branchPoint += " then bend " + std::to_string(w.parentBend[PB[i]]);

        c.comparison = "tree point " + fixed3(T.x) + " " + fixed3(T.y) + "; cycle point " + fixed3(K.x) + " " +
                       fixed3(K.y);
        c.verdict = "both paths place the same flange point";

        flat.maxClosureResidual = std::fmax(flat.maxClosureResidual, c.positionResidual);
        if (c.positionResidual > 2.0) {
            ++w.failingCycles;
            if (w.parentFlange[A] == B || w.parentFlange[B] == A) w.extraBend = true;
        }
        g.closures.push_back(std::move(c));
    }
}

}  // namespace morvane
