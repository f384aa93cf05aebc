// The DXF reader on outlines that common writers draw in other ways than
// LINE, ARC and CIRCLE: SPLINE and ELLIPSE curves (flattened within the
// tolerance, bounded), blocks whose base point is not the origin, round pads
// drawn as closed two-vertex polylines, entities drawn in their own
// coordinate system (extrusion (0, 0, -1)), and the unit the header declares.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawings/dxf_reader.h"
#include "drawings/feature_sets.h"
#include "dxf_text.h"

using namespace morvane;
using namespace dxf_text;

namespace {

std::string num(double v) {
    std::ostringstream os;
    os.precision(17);
    os << v;
    return os.str();
}

struct P2 {
    double x = 0.0, y = 0.0;
};

// A SPLINE record from its control points (with weights when given) and
// knots, or from fit points.
std::string spline(int degree, const std::vector<double>& knots, const std::vector<P2>& control,
                   const std::vector<double>& weights = {}, int flags = 8,
                   const std::vector<P2>& fit = {}) {
    Pairs f = {{8, "0"},
               {70, std::to_string(flags)},
               {71, std::to_string(degree)},
               {72, std::to_string(knots.size())},
               {73, std::to_string(control.size())},
               {74, std::to_string(fit.size())}};
    for (double k : knots) f.push_back({40, num(k)});
    for (size_t i = 0; i < control.size(); ++i) {
        f.push_back({10, num(control[i].x)});
        f.push_back({20, num(control[i].y)});
        f.push_back({30, "0.0"});
        if (i < weights.size()) f.push_back({41, num(weights[i])});
    }
    for (const P2& p : fit) {
        f.push_back({11, num(p.x)});
        f.push_back({21, num(p.y)});
        f.push_back({31, "0.0"});
    }
    return rec("SPLINE", f);
}

// A rational B-spline evaluated by de Boor's algorithm, independent of the
// reader's Bezier pieces.
struct Nurbs {
    int p = 0;
    std::vector<double> U;
    std::vector<P2> P;
    std::vector<double> W;

    P2 at(double t) const {
        const size_t n = P.size();
        size_t k = size_t(p);
        while (k + 1 < n && !(t < U[k + 1])) ++k;
        std::vector<std::array<double, 3>> d(size_t(p) + 1);
        for (size_t j = 0; j <= size_t(p); ++j) {
            const size_t i = k - size_t(p) + j;
            const double w = W.empty() ? 1.0 : W[i];
            d[j] = {P[i].x * w, P[i].y * w, w};
        }
        for (size_t r = 1; r <= size_t(p); ++r)
            for (size_t j = size_t(p); j >= r; --j) {
                const size_t i = k - size_t(p) + j;
                const double a = (t - U[i]) / (U[i + size_t(p) + 1 - r] - U[i]);
                for (int c = 0; c < 3; ++c) d[j][c] = (1 - a) * d[j - 1][c] + a * d[j][c];
            }
        return {d[size_t(p)][0] / d[size_t(p)][2], d[size_t(p)][1] / d[size_t(p)][2]};
    }
    // Dense samples over the curve's domain, every knot span alike.
    std::vector<P2> samples(int perSpan = 2000) const {
        std::vector<P2> out;
        for (size_t k = size_t(p); k < P.size(); ++k) {
            if (!(U[k] < U[k + 1])) continue;
            for (int s = 0; s <= perSpan; ++s) out.push_back(at(U[k] + (U[k + 1] - U[k]) * s / perSpan));
        }
        return out;
    }
    std::string record(int flags = 8) const { return spline(p, U, P, W, flags); }
};

double segment_distance(P2 q, P2 a, P2 b) {
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / l2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(q.x - a.x - t * dx, q.y - a.y - t * dy);
}

double polyline_distance(P2 q, const std::vector<P2>& line) {
    double best = 1e300;
    for (size_t i = 0; i + 1 < line.size(); ++i)
        best = std::min(best, segment_distance(q, line[i], line[i + 1]));
    return best;
}

// The pieces of the model's curve edges as one chain of points.
std::vector<P2> chain_of(const MvGeometryModel& m, MvEdgeKind kind, const char* prefix) {
    std::vector<P2> chain;
    for (const MvEdge& e : m.edges) {
        EXPECT_EQ(e.kind, kind);
        EXPECT_EQ(e.id.rfind(prefix, 0), 0u) << e.id;
        EXPECT_EQ(e.provenance.locator, e.id);
        EXPECT_FALSE(e.hasCenter || e.hasSweep);
        if (!chain.empty())
            EXPECT_LT(std::hypot(chain.back().x - e.start.x, chain.back().y - e.start.y), 1e-9)
                << e.id << " does not start where the piece before ends";
        else
            chain.push_back({e.start.x, e.start.y});
        chain.push_back({e.end.x, e.end.y});
    }
    return chain;
}

// The chain and the curve's dense samples lie within the tolerance of each
// other, and the chain's points lie on the curve.
void expect_within_tolerance(const std::vector<P2>& chain, const std::vector<P2>& curve,
                             const std::string& name) {
    ASSERT_GE(chain.size(), 2u) << name;
    double worst = 0;
    for (const P2& q : curve) worst = std::max(worst, polyline_distance(q, chain));
    EXPECT_LE(worst, kDxfCurveToleranceMm + 1e-9) << name;
    worst = 0;
    for (const P2& q : chain) worst = std::max(worst, polyline_distance(q, curve));
    // (The samples' own chords stray a little from the curve.)
    EXPECT_LE(worst, 1e-4) << name << ": a piece's end lies off the curve";
}

std::vector<double> clamped(int p, std::vector<double> inner) {
    std::vector<double> u(size_t(p) + 1, inner.front());
    u.insert(u.end(), inner.begin() + 1, inner.end() - 1);
    u.insert(u.end(), size_t(p) + 1, inner.back());
    return u;
}

// A full circle as a rational quadratic B-spline of four quarter arcs.
Nurbs circle_nurbs(P2 c, double r) {
    Nurbs n;
    n.p = 2;
    n.U = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    const double w = std::sqrt(0.5);
    const P2 corners[9] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    for (int i = 0; i < 9; ++i) {
        n.P.push_back({c.x + r * corners[i].x, c.y + r * corners[i].y});
        n.W.push_back(i % 2 ? w : 1.0);
    }
    return n;
}

TEST(DxfOutline, SplinesAreFlattenedWithinTheTolerance) {
    Nurbs bezier{3, clamped(3, {0, 1}), {{0, 0}, {10, 20}, {30, -20}, {40, 0}}, {}};
    Nurbs twoSpans{3, clamped(3, {0, 0.3, 1}), {{0, 0}, {5, 30}, {20, 35}, {45, -10}, {60, 5}}, {}};
    // Closed and periodic as drafting programs write it: unclamped uniform
    // knots, the first three control points repeated at the end.
    Nurbs periodic;
    periodic.p = 3;
    const P2 loop[6] = {{0, 0}, {30, -5}, {55, 10}, {50, 40}, {20, 45}, {-5, 25}};
    for (int i = 0; i < 9; ++i) periodic.P.push_back(loop[i % 6]);
    for (int i = 0; i <= 12; ++i) periodic.U.push_back(i);
    Nurbs quintic{5, clamped(5, {0, 1, 2, 4}),
                  {{0, 0}, {3, 9}, {12, 14}, {20, 2}, {31, -8}, {40, 5}, {52, 18}, {60, 0}}, {}};
    Nurbs weighted{2, clamped(2, {0, 1, 2}), {{0, 0}, {10, 30}, {40, 30}, {50, 0}}, {1, 4, 0.25, 1}};
    struct Case {
        const char* name;
        Nurbs curve;
        int flags;
    } cases[] = {
        {"clamped cubic, one span", bezier, 8},
        {"clamped cubic, uneven knots", twoSpans, 8},
        {"periodic cubic, unclamped knots", periodic, 1 | 2 | 8},
        {"clamped quintic", quintic, 8},
        {"rational quadratic", weighted, 4 | 8},
        {"full circle, rational", circle_nurbs({50, 40}, 25), 1 | 4 | 8},
    };
    for (const Case& c : cases) {
        const MvGeometryModel m = read_text(entities(c.curve.record(c.flags)));
        EXPECT_EQ(m.error, "") << c.name;
        EXPECT_TRUE(m.notes.empty()) << c.name;
        const std::vector<P2> chain = chain_of(m, MV_EDGE_SPLINE, "dxf-spline-");
        expect_within_tolerance(chain, c.curve.samples(), c.name);
        // The curve's ends are its own: clamped at the end control points,
        // the periodic one closed on itself.
        const P2 first = c.curve.at(c.curve.U[size_t(c.curve.p)]);
        const P2 last = c.curve.at(c.curve.U[c.curve.P.size()]);
        EXPECT_NEAR(chain.front().x, first.x, 1e-9) << c.name;
        EXPECT_NEAR(chain.front().y, first.y, 1e-9) << c.name;
        EXPECT_NEAR(chain.back().x, last.x, 1e-9) << c.name;
        EXPECT_NEAR(chain.back().y, last.y, 1e-9) << c.name;
    }

    // The circle's pieces end on the circle and no chord strays further
    // than the tolerance inside it.
    const MvGeometryModel m = read_text(entities(circle_nurbs({50, 40}, 25).record()));
    ASSERT_GT(m.edges.size(), 100u);
    for (const MvEdge& e : m.edges) {
        EXPECT_NEAR(std::hypot(e.start.x - 50, e.start.y - 40), 25.0, 1e-9);
        const double mid = std::hypot((e.start.x + e.end.x) / 2 - 50, (e.start.y + e.end.y) / 2 - 40);
        EXPECT_LE(25.0 - mid, kDxfCurveToleranceMm);
    }

    // A straight spline (a LINE some writers write as a spline) is one
    // straight edge, and a spline of degree 1 is its control polygon; the
    // ids still name the splines.
    const MvGeometryModel straight = read_text(
        entities(spline(3, clamped(3, {0, 1}), {{0, 0}, {10, 5}, {20, 10}, {30, 15}}) +
                 spline(1, clamped(1, {0, 1, 2, 3}), {{0, 0}, {10, 0}, {10, 10}, {0, 10}})));
    ASSERT_EQ(straight.edges.size(), 4u);
    for (const MvEdge& e : straight.edges) {
        EXPECT_EQ(e.kind, MV_EDGE_LINE) << e.id;
        EXPECT_EQ(e.id.rfind("dxf-spline-", 0), 0u) << e.id;
    }
    // A spline with a straight stretch between bends: the stretch is a
    // straight edge, the bends are spline pieces.
    const MvGeometryModel mixed = read_text(entities(
        spline(2, clamped(2, {0, 1, 2, 3}), {{0, 0}, {0, 10}, {10, 10}, {30, 10}, {40, 0}})));
    size_t lines = 0;
    for (const MvEdge& e : mixed.edges) lines += e.kind == MV_EDGE_LINE;
    EXPECT_EQ(lines, 1u);
    EXPECT_GT(mixed.edges.size(), 3u);
    EXPECT_EQ(straight.edges[0].end.x, 30.0);
    EXPECT_EQ(straight.edges[0].end.y, 15.0);
    EXPECT_EQ(straight.edges[3].start.x, 10.0);
    EXPECT_EQ(straight.edges[3].end.y, 10.0);
}

// A spline given only by fit points runs through every one of them, with
// the end tangents when the file gives them.
TEST(DxfOutline, FitPointSplinesPassThroughTheirPoints) {
    std::vector<P2> fit;
    for (int i = 0; i <= 8; ++i) fit.push_back({10.0 * i, 10 * std::sin(i * 0.7)});
    struct Case {
        const char* name;
        Pairs tangents;
        int flags;
    } cases[] = {
        {"free ends", {}, 8},
        {"end tangents", {{12, "0"}, {22, "1"}, {13, "1"}, {23, "0"}}, 8},
        {"closed", {}, 1 | 8},
    };
    for (const Case& c : cases) {
        std::string r = spline(3, {}, {}, {}, c.flags, fit);
        for (const auto& t : c.tangents) r += std::to_string(t.first) + "\n" + t.second + "\n";
        const MvGeometryModel m = read_text(entities(r));
        EXPECT_TRUE(m.notes.empty()) << c.name;
        const std::vector<P2> chain = chain_of(m, MV_EDGE_SPLINE, "dxf-spline-");
        for (const P2& f : fit) {
            bool hit = false;
            for (const P2& q : chain) hit = hit || (q.x == f.x && q.y == f.y);
            EXPECT_TRUE(hit) << c.name << ": misses (" << f.x << ", " << f.y << ")";
        }
        EXPECT_EQ(chain.front().x, 0.0) << c.name;
        const P2 end = chain.back();
        EXPECT_EQ(end.x, c.flags & 1 ? 0.0 : 80.0) << c.name;
    }
    // The given start tangent is the first piece's direction (straight up).
    const MvGeometryModel up = read_text(entities(
        spline(3, {}, {}, {}, 8, fit) + "12\n0\n22\n1\n"));
    ASSERT_FALSE(up.edges.empty());
    const MvEdge& first = up.edges.front();
    EXPECT_LT(std::fabs(first.end.x - first.start.x), 0.05 * std::fabs(first.end.y - first.start.y));
}

TEST(DxfOutline, EllipsesAreFlattenedWithinTheTolerance) {
    const double d30 = M_PI / 6;
    const P2 major{20 * std::cos(d30), 20 * std::sin(d30)};
    struct Case {
        const char* name;
        Pairs extra;        // parameters and extrusion
        double t0, sweep;   // the expected arc, in the ellipse's parameter
        double minorSign;   // +1: minor axis a quarter turn counter-clockwise
    } cases[] = {
        {"whole ellipse", {}, 0, 2 * M_PI, 1},
        {"quarter", {{41, "0"}, {42, num(M_PI / 2)}}, 0, M_PI / 2, 1},
        {"parameters across the seam", {{41, "5"}, {42, "1"}}, 5, 1 - 5 + 2 * M_PI, 1},
        {"end written short of a turn", {{41, "0"}, {42, "6.28318531"}}, 0, 2 * M_PI, 1},
        {"seen from below", {{41, "0"}, {42, num(M_PI / 2)}, {210, "0"}, {220, "0"}, {230, "-1"}},
         0, M_PI / 2, -1},
    };
    for (const Case& c : cases) {
        Pairs f = {{10, "10"}, {20, "5"}, {11, num(major.x)}, {21, num(major.y)}, {40, "0.4"}};
        f.insert(f.end(), c.extra.begin(), c.extra.end());
        const MvGeometryModel m = read_text(entities(rec("ELLIPSE", f)));
        EXPECT_TRUE(m.notes.empty()) << c.name;
        const P2 minor{-0.4 * major.y * c.minorSign, 0.4 * major.x * c.minorSign};
        std::vector<P2> curve;
        for (int i = 0; i <= 20000; ++i) {
            const double t = c.t0 + c.sweep * i / 20000;
            curve.push_back({10 + std::cos(t) * major.x + std::sin(t) * minor.x,
                             5 + std::cos(t) * major.y + std::sin(t) * minor.y});
        }
        const std::vector<P2> chain = chain_of(m, MV_EDGE_ELLIPSE, "dxf-ellipse-");
        expect_within_tolerance(chain, curve, c.name);
        EXPECT_NEAR(chain.front().x, curve.front().x, 1e-9) << c.name;
        EXPECT_NEAR(chain.back().y, curve.back().y, 1e-9) << c.name;
    }
    // An axis of no length draws nothing, as a circle of radius 0 does.
    const MvGeometryModel none = read_text(entities(
        rec("ELLIPSE", {{11, "0"}, {21, "0"}, {40, "0.5"}}) + rec("ELLIPSE", {{11, "5"}, {40, "0"}})));
    EXPECT_TRUE(none.edges.empty());
    EXPECT_TRUE(none.notes.empty());
}

// A circle's arc from a0 through `sweep` degrees as one cubic Bezier SPLINE
// (the usual approximation, within a micrometre for 60 degrees of radius
// 2.25), drawn from its end back to its start when `reversed`; `bow` moves
// its two middle control points outward.
std::string bezier_arc(P2 c, double r, double a0, double sweep, bool reversed = false,
                       double bow = 0) {
    const double t0 = a0 * M_PI / 180, t1 = (a0 + sweep) * M_PI / 180;
    const double k = 4.0 / 3.0 * std::tan((t1 - t0) / 4) * r;
    std::vector<P2> p = {{c.x + r * std::cos(t0), c.y + r * std::sin(t0)},
                         {c.x + r * std::cos(t0) - k * std::sin(t0), c.y + r * std::sin(t0) + k * std::cos(t0)},
                         {c.x + r * std::cos(t1) + k * std::sin(t1), c.y + r * std::sin(t1) - k * std::cos(t1)},
                         {c.x + r * std::cos(t1), c.y + r * std::sin(t1)}};
    for (int i : {1, 2}) {
        const double d = std::hypot(p[i].x - c.x, p[i].y - c.y);
        p[i] = {p[i].x + bow * (p[i].x - c.x) / d, p[i].y + bow * (p[i].y - c.y) / d};
    }
    if (reversed) std::reverse(p.begin(), p.end());
    return spline(3, clamped(3, {0, 1}), p);
}

// A circle's arc as one rational quadratic SPLINE: exactly on the circle.
std::string conic_arc(P2 c, double r, double a0, double sweep, bool reversed = false) {
    const double t0 = a0 * M_PI / 180, t1 = (a0 + sweep) * M_PI / 180, h = (t1 - t0) / 2;
    std::vector<P2> p = {{c.x + r * std::cos(t0), c.y + r * std::sin(t0)},
                         {c.x + r / std::cos(h) * std::cos(t0 + h), c.y + r / std::cos(h) * std::sin(t0 + h)},
                         {c.x + r * std::cos(t1), c.y + r * std::sin(t1)}};
    if (reversed) std::reverse(p.begin(), p.end());
    return spline(2, clamped(2, {0, 1}), p, {1, std::cos(h), 1});
}

// A circle drawn as curves (one spline or ellipse, or pieces of them joined
// end to end either way round) whose every point lies within 0.005 mm of one
// circle is a hole candidate; other closed curves count with the arcs that
// stayed unclassified; open curves are outline only. All count in the
// extents.
TEST(DxfOutline, ClosedCurvesOnOneCircleAreHoleCandidates) {
    const P2 c{50, 20};
    std::string sixPieces;  // drawn out of order, every other one reversed
    for (int i : {3, 0, 5, 1, 4, 2}) sixPieces += bezier_arc(c, 2.25, 60.0 * i, 60, i % 2 == 1);
    std::string bowed;
    for (int i = 0; i < 6; ++i) bowed += bezier_arc(c, 2.25, 60.0 * i, 60, false, i == 2 ? 0.03 : 0);
    const std::string openArc = rec("ARC", {{10, "0"}, {20, "0"}, {40, "4"}, {50, "0"}, {51, "90"}});
    const std::string oval = rec("ELLIPSE", {{10, "30"}, {20, "10"}, {11, "3"}, {21, "0"}, {40, "0.5"}});
    const std::string unclassifiedCurve =
        "1 DXF arcs or closed curves were not classified as holes or slots";
    struct Hole {
        double x, y, d;
    };
    struct Case {
        const char* name;
        std::string body;
        std::vector<Hole> holes;
        std::string note;  // empty: none
    } cases[] = {
        {"one rational spline", circle_nurbs({10, 10}, 3).record(), {{10, 10, 6}}, ""},
        {"an ellipse of ratio 1",
         rec("ELLIPSE", {{10, "30"}, {20, "10"}, {11, "0"}, {21, "3"}, {40, "1"}}), {{30, 10, 6}}, ""},
        {"six cubic pieces", sixPieces, {{50, 20, 4.5}}, ""},
        {"two half ellipses",
         rec("ELLIPSE", {{10, "5"}, {11, "2"}, {40, "1"}, {41, "0"}, {42, num(M_PI)}}) +
             rec("ELLIPSE", {{10, "5"}, {11, "2"}, {40, "1"}, {41, num(M_PI)}, {42, num(2 * M_PI)}}),
         {{5, 0, 4}}, ""},
        {"an oval", oval, {}, unclassifiedCurve},
        {"six pieces, one bowed out", bowed, {}, unclassifiedCurve},
        {"a circle of three conic pieces",
         conic_arc(c, 2.25, 0, 120) + conic_arc(c, 2.25, 240, 120, true) + conic_arc(c, 2.25, 120, 120),
         {{50, 20, 4.5}}, ""},
        {"an open quarter", spline(2, clamped(2, {0, 1}), {{50, 10}, {50, 13}, {53, 13}}, {1, std::sqrt(0.5), 1}),
         {}, ""},
        {"an unused arc and an oval", openArc + oval, {},
         "2 DXF arcs or closed curves were not classified as holes or slots"},
        {"an unused arc", openArc, {}, "1 DXF arcs were not classified as holes or slots"},
    };
    for (const Case& k : cases) {
        const MvGeometryModel m = read_text(entities(k.body));
        ASSERT_FALSE(m.edges.empty()) << k.name;
        EXPECT_TRUE(m.notes.empty()) << k.name;
        const MvFeatureSet s = features_from_dxf(m);
        ASSERT_EQ(s.holeCandidates.size(), k.holes.size()) << k.name;
        for (size_t i = 0; i < k.holes.size(); ++i) {
            const MvHoleEvidence& h = s.holeCandidates[i];
            EXPECT_NEAR(h.x, k.holes[i].x, 1e-4) << k.name;
            EXPECT_NEAR(h.y, k.holes[i].y, 1e-4) << k.name;
            EXPECT_NEAR(h.diameter.value, k.holes[i].d, 1e-4) << k.name;
            EXPECT_EQ(h.provenance.reader, "DXF CIRCLE candidate");
            EXPECT_EQ(h.provenance.locator,
                      "full circle drawn as curve pieces; not classified as a material opening "
                      "without independent geometry evidence");
            EXPECT_EQ(h.diameter.level, MV_LEVEL_KEPT_APART);
        }
        EXPECT_TRUE(s.slots.empty()) << k.name;
        EXPECT_EQ(s.notes, k.note.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{k.note})
            << k.name;
    }

    // The curves count in the extents as outline.
    const MvFeatureSet both = features_from_dxf(read_text(entities(
        circle_nurbs({10, 10}, 3).record() + oval)));
    EXPECT_NEAR(both.extent.x.value, 33 - 7, 1e-9);
    EXPECT_NEAR(both.extent.y.value, 6, 1e-6);
}

// Splines that define no curve, or more than the reader takes, are left out
// with a note; the rest of the drawing is read.
TEST(DxfOutline, SplinesOutsideTheLimitsAreLeftOutWithANote) {
    const std::vector<P2> four = {{0, 0}, {1, 2}, {3, 2}, {4, 0}};
    const std::vector<double> knots = clamped(3, {0, 1});
    std::vector<P2> many;
    std::vector<double> manyKnots;
    for (size_t i = 0; i <= kDxfMaxSplinePoints; ++i) many.push_back({double(i), double(i % 2)});
    for (size_t i = 0; i < many.size() + 2; ++i) manyKnots.push_back(double(i));
    const std::string invalid =
        "left out 1 SPLINE or ELLIPSE entities that define no curve (a degree outside 1 to 25, "
        "or knots, weights or points that do not fit it)";
    struct Case {
        const char* name;
        std::string entity;
        std::string note;
    } cases[] = {
        {"degree 0", spline(0, {0, 1, 2, 3}, four), invalid},
        {"degree 26", spline(26, {}, four), invalid},
        {"a knot missing", spline(3, {0, 0, 0, 0, 1, 1, 1}, four), invalid},
        {"knots that decrease", spline(3, {0, 0, 0, 0, 1, 1, 1, 0.5}, four), invalid},
        {"all knots equal", spline(3, {1, 1, 1, 1, 1, 1, 1, 1}, four), invalid},
        {"a weight of 0", spline(3, knots, four, {1, 0, 1, 1}, 12), invalid},
        {"a negative weight", spline(3, knots, four, {1, -2, 1, 1}, 12), invalid},
        {"weights not one per point", spline(3, knots, four, {1, 2}, 12), invalid},
        {"a coordinate that is nan",
         rec("SPLINE", {{71, "1"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {10, "0"}, {20, "0"},
                        {10, "nan"}, {20, "1"}}),
         invalid},
        {"an x without its y",
         rec("SPLINE", {{71, "1"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {10, "0"}, {20, "0"},
                        {10, "5"}}),
         invalid},
        {"one control point", spline(1, {0, 0, 1}, {{1, 1}}), invalid},
        {"no points at all", rec("SPLINE", {{71, "3"}}), invalid},
        {"one fit point", spline(3, {}, {}, {}, 8, {{1, 1}}), invalid},
        {"an ellipse whose axis is nan", rec("ELLIPSE", {{11, "nan"}, {21, "0"}, {40, "0.5"}}), invalid},
        {"an ellipse whose ratio is 1E99999", rec("ELLIPSE", {{11, "10"}, {40, "1E99999"}}), invalid},
        {"more control points than the limit", spline(1, manyKnots, many),
         "left out 1 SPLINE entities with more than 100000 control points, fit points or knots"},
        {"a circle of 10 km", circle_nurbs({0, 0}, 1e7).record(),
         "left out 1 SPLINE or ELLIPSE entities that need more than 100000 pieces to stay within "
         "0.001 mm"},
        {"an ellipse of 10 km", rec("ELLIPSE", {{11, "1e7"}, {40, "0.5"}}),
         "left out 1 SPLINE or ELLIPSE entities that need more than 100000 pieces to stay within "
         "0.001 mm"},
        {"coordinates beyond any drawing", spline(2, clamped(2, {0, 1}), {{0, 0}, {1e300, 1e300}, {-1e300, 1e300}}),
         "left out 1 SPLINE or ELLIPSE entities that need more than 100000 pieces to stay within "
         "0.001 mm"},
    };
    for (const Case& c : cases) {
        const MvGeometryModel m =
            read_text(entities(rec("LINE", {{11, "1"}}) + c.entity + rec("LINE", {{11, "2"}})));
        EXPECT_EQ(m.error, "") << c.name;
        ASSERT_EQ(m.edges.size(), 2u) << c.name;
        EXPECT_EQ(m.edges[1].id, "dxf-line-2") << c.name;
        EXPECT_EQ(m.notes, std::vector<std::string>{c.note}) << c.name;
    }
}

// Curves cost work by their degree and their pieces: past the drawing's
// budget the further curves are left out with a note, in bounded time.
TEST(DxfOutline, CurveWorkIsBounded) {
    std::vector<P2> control;
    std::vector<double> knots;
    const size_t n = 60000;
    // A straight spline: one piece per knot span, but of degree 25.
    for (size_t i = 0; i < n; ++i) control.push_back({double(i), 0.0});
    for (size_t i = 0; i < n + 26; ++i) knots.push_back(double(i));
    const auto start = std::chrono::steady_clock::now();
    const MvGeometryModel m = read_text(entities(
        spline(25, knots, control) + circle_nurbs({0, 0}, 5).record() + rec("LINE", {{11, "1"}})));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(m.edges.size(), 1u);
    EXPECT_EQ(m.edges[0].kind, MV_EDGE_LINE);
    EXPECT_EQ(m.notes, std::vector<std::string>{"left out 2 SPLINE or ELLIPSE entities beyond the "
                                                "reader's work limit for curves"});
    EXPECT_LT(seconds, 60.0);
}

// --- placement: blocks, mirrors and extrusion ------------------------------

// x' = a x + b y + e, y' = c x + d y + f.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    P2 operator()(P2 p) const { return {a * p.x + b * p.y + e, c * p.x + d * p.y + f}; }
    Affine operator*(const Affine& o) const {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d,
                a * o.e + b * o.f + e, c * o.e + d * o.f + f};
    }
    bool mirrors() const { return a * d - b * c < 0; }
};

// An insertion: the block's base point onto the insertion point, scaled,
// turned, and seen from below when its extrusion is (0, 0, -1).
struct Insertion {
    double x = 0, y = 0, sx = 1, sy = 1, deg = 0;
    bool below = false;

    Affine map(P2 base) const {
        const double r = deg * M_PI / 180;
        const Affine rs{std::cos(r) * sx, -std::sin(r) * sy, std::sin(r) * sx, std::cos(r) * sy, x, y};
        const Affine shift{1, 0, 0, 1, -base.x, -base.y};
        const Affine ocs{below ? -1.0 : 1.0, 0, 0, 1, 0, 0};
        return ocs * rs * shift;
    }
    std::string record(const std::string& block) const {
        Pairs f = {{2, block}, {10, num(x)}, {20, num(y)}, {41, num(sx)}, {42, num(sy)}, {50, num(deg)}};
        if (below) f.insert(f.end(), {{210, "0"}, {220, "0"}, {230, "-1"}});
        return rec("INSERT", f);
    }
};

// Blocks whose contents lie around their base point, placed through two
// levels of insertions, land where the affine maps of the insertions put
// them: base points, scales, rotations, mirrors and extrusions composed.
TEST(DxfOutline, BlockContentsArePlacedFromTheirBasePoint) {
    struct Case {
        const char* name;
        P2 innerBase, outerBase;
        Insertion inner, outer;
    } cases[] = {
        {"bases at the origin", {0, 0}, {0, 0}, {5, 0}, {0, 0}},
        {"inner base (200, 0)", {200, 0}, {0, 0}, {0, 0}, {0, 0}},
        {"both bases, turned and scaled", {12, -3}, {40, 40}, {3, 4, 2, 2, 30}, {100, 50, 0.5, 0.5, -75}},
        {"outer mirrored in x, inner turned",
         {7, 7}, {1, 2}, {10, 0, 1, 1, 30}, {20, 20, -1, 1, 0}},
        {"outer mirrored in y, inner turned and scaled",
         {0, 0}, {3, -1}, {10, 5, 3, 3, 50}, {0, 0, 2, -2, 20}},
        {"both scales negative", {2, 2}, {0, 0}, {1, 1, -1, -1, 60}, {0, 0, 1, 1, 10}},
        {"outer seen from below, inner turned", {5, 0}, {0, 0}, {10, 0, 1, 1, 45}, {30, 10, 1, 1, 20, true}},
        {"inner seen from below inside a turned outer", {0, 5}, {2, 2}, {4, 4, 1, 1, 15, true},
         {0, 0, 1.5, 1.5, 90}},
    };
    for (const Case& c : cases) {
        // The inner block: a line and an arc from 10 to 100 degrees, both
        // given around its base point.
        const P2 b = c.innerBase;
        const std::string inner =
            rec("BLOCK", {{2, "INNER"}, {10, num(b.x)}, {20, num(b.y)}}) +
            rec("LINE", {{10, num(b.x + 1)}, {20, num(b.y + 2)}, {11, num(b.x + 4)}, {21, num(b.y + 3)}}) +
            rec("ARC", {{10, num(b.x + 2)}, {20, num(b.y - 1)}, {40, "1.5"}, {50, "10"}, {51, "100"}}) +
            rec("ENDBLK");
        const std::string outer =
            rec("BLOCK", {{2, "OUTER"}, {10, num(c.outerBase.x)}, {20, num(c.outerBase.y)}}) +
            c.inner.record("INNER") + rec("ENDBLK");
        const MvGeometryModel m = read_text(blocks(inner + outer) + entities(c.outer.record("OUTER")));
        EXPECT_TRUE(m.notes.empty()) << c.name;
        ASSERT_EQ(m.edges.size(), 2u) << c.name;

        const Affine map = c.outer.map(c.outerBase) * c.inner.map(b);
        const P2 s = map({b.x + 1, b.y + 2}), e = map({b.x + 4, b.y + 3});
        EXPECT_NEAR(m.edges[0].start.x, s.x, 1e-9) << c.name;
        EXPECT_NEAR(m.edges[0].start.y, s.y, 1e-9) << c.name;
        EXPECT_NEAR(m.edges[0].end.x, e.x, 1e-9) << c.name;
        EXPECT_NEAR(m.edges[0].end.y, e.y, 1e-9) << c.name;

        const MvEdge& arc = m.edges[1];
        const P2 centre = map({b.x + 2, b.y - 1});
        auto on = [&](double deg) {
            const double r = deg * M_PI / 180;
            return map({b.x + 2 + 1.5 * std::cos(r), b.y - 1 + 1.5 * std::sin(r)});
        };
        // A mirroring map runs the arc the other way: its ends exchange.
        const P2 first = map.mirrors() ? on(100) : on(10), last = map.mirrors() ? on(10) : on(100);
        const double scale = std::sqrt(std::fabs(map.a * map.d - map.b * map.c));
        EXPECT_NEAR(arc.center.x, centre.x, 1e-9) << c.name;
        EXPECT_NEAR(arc.center.y, centre.y, 1e-9) << c.name;
        EXPECT_NEAR(arc.radius, 1.5 * scale, 1e-9) << c.name;
        EXPECT_NEAR(arc.sweepDeg, 90, 1e-9) << c.name;
        EXPECT_NEAR(arc.start.x, first.x, 1e-9) << c.name;
        EXPECT_NEAR(arc.start.y, first.y, 1e-9) << c.name;
        EXPECT_NEAR(arc.end.x, last.x, 1e-9) << c.name;
        EXPECT_NEAR(arc.end.y, last.y, 1e-9) << c.name;
    }
}

// Circles, arcs and polylines drawn in their own coordinate system seen from
// below (a drafting program's mirror) lie at their mirror image in x; their
// arcs and bulges turn the other way.
TEST(DxfOutline, ExtrusionDownMirrorsXAcrossTheDrawing) {
    const Pairs down = {{210, "0.0"}, {220, "0.0"}, {230, "-1.0"}};
    auto with = [](Pairs f, const Pairs& extra) {
        f.insert(f.end(), extra.begin(), extra.end());
        return f;
    };
    const MvGeometryModel m = read_text(entities(
        rec("CIRCLE", with({{10, "10"}, {20, "5"}, {40, "2"}}, down)) +
        rec("ARC", with({{10, "10"}, {20, "5"}, {40, "2"}, {50, "0"}, {51, "90"}}, down)) +
        rec("LWPOLYLINE", with({{10, "0"}, {20, "0"}, {42, "1"}, {10, "10"}, {20, "0"}}, down)) +
        rec("LINE", with({{10, "1"}, {20, "2"}, {11, "3"}, {21, "4"}}, down))));
    EXPECT_TRUE(m.notes.empty());
    ASSERT_EQ(m.edges.size(), 4u);
    EXPECT_EQ(m.edges[0].kind, MV_EDGE_CIRCLE);
    EXPECT_NEAR(m.edges[0].center.x, -10, 1e-12);
    EXPECT_NEAR(m.edges[0].center.y, 5, 1e-12);
    // The arc from 0 to 90 degrees becomes the one from 90 to 180.
    const MvEdge& arc = m.edges[1];
    EXPECT_NEAR(arc.center.x, -10, 1e-12);
    EXPECT_NEAR(arc.sweepDeg, 90, 1e-9);
    EXPECT_NEAR(arc.start.x, -10, 1e-9);
    EXPECT_NEAR(arc.start.y, 7, 1e-9);
    EXPECT_NEAR(arc.end.x, -12, 1e-9);
    EXPECT_NEAR(arc.end.y, 5, 1e-9);
    // The half circle through (5, -5) passes through (-5, -5).
    const MvEdge& bulge = m.edges[2];
    EXPECT_NEAR(bulge.center.x, -5, 1e-9);
    const double mid = std::atan2(bulge.start.y - bulge.center.y, bulge.start.x - bulge.center.x) +
                       bulge.sweepDeg / 2 * M_PI / 180;
    EXPECT_NEAR(bulge.center.x + 5 * std::cos(mid), -5, 1e-9);
    EXPECT_NEAR(bulge.center.y + 5 * std::sin(mid), -5, 1e-9);
    // A LINE's points are the drawing's whatever its extrusion.
    EXPECT_EQ(m.edges[3].start.x, 1.0);
    EXPECT_EQ(m.edges[3].end.x, 3.0);
}

// Entities whose coordinate system lies in another plane are left out with
// a note that counts them; an extrusion along Z (either way, of any length,
// or off by rounding) is read.
TEST(DxfOutline, EntitiesOutOfTheDrawingsPlaneAreLeftOut) {
    const Pairs side = {{210, "1"}, {220, "0"}, {230, "0"}};
    auto with = [](Pairs f, const Pairs& extra) {
        f.insert(f.end(), extra.begin(), extra.end());
        return f;
    };
    const std::string block = blocks(rec("BLOCK", {{2, "B"}}) + rec("LINE", {{11, "1"}}) + rec("ENDBLK"));
    const MvGeometryModel off = read_text(
        block +
        entities(rec("CIRCLE", with({{40, "2"}}, side)) + rec("ARC", with({{40, "2"}, {51, "90"}}, side)) +
                 rec("LWPOLYLINE", with({{10, "0"}, {20, "0"}, {10, "5"}, {20, "0"}}, side)) +
                 rec("POLYLINE", with({{70, "0"}}, side)) + rec("VERTEX", {{10, "0"}}) +
                 rec("VERTEX", {{10, "5"}}) + rec("SEQEND") +
                 rec("INSERT", with({{2, "B"}}, side)) +
                 rec("ELLIPSE", with({{11, "5"}, {40, "0.5"}}, {{210, "0"}, {220, "0.6"}, {230, "0.8"}})) +
                 spline(1, {0, 0, 1, 1}, {{0, 0}, {5, 5}}) + "210\n0.2\n220\n0\n230\n0.98\n" +
                 // Read: a 3D polyline's points are the drawing's, and a
                 // LINE's extrusion is only its thickness direction.
                 rec("POLYLINE", with({{70, "8"}}, side)) + rec("VERTEX", {{10, "0"}}) +
                 rec("VERTEX", {{10, "7"}}) + rec("SEQEND") + rec("LINE", with({{11, "9"}}, side))));
    EXPECT_EQ(off.notes, std::vector<std::string>{
                             "left out 7 entities whose extrusion direction leaves the drawing's plane"});
    ASSERT_EQ(off.edges.size(), 2u);
    EXPECT_EQ(off.edges[0].end.x, 7.0);
    EXPECT_EQ(off.edges[1].end.x, 9.0);

    struct Case {
        const char* name;
        Pairs extrusion;
        double centreX;
    } cases[] = {
        {"none", {}, 10},
        {"(0, 0, 1)", {{210, "0"}, {220, "0"}, {230, "1"}}, 10},
        {"(0, 0, 2)", {{230, "2"}}, 10},
        {"(0, 0, -1) off by rounding", {{210, "1e-12"}, {220, "-3e-13"}, {230, "-1"}}, -10},
        {"no length: the default", {{210, "0"}, {220, "0"}, {230, "0"}}, 10},
        {"not numbers: the default", {{210, "x"}, {230, "nan"}}, 10},
    };
    for (const Case& c : cases) {
        const MvGeometryModel m = read_text(entities(rec("CIRCLE", with({{10, "10"}, {40, "2"}}, c.extrusion))));
        EXPECT_TRUE(m.notes.empty()) << c.name;
        ASSERT_EQ(m.edges.size(), 1u) << c.name;
        EXPECT_EQ(m.edges[0].center.x, c.centreX) << c.name;
    }
}

// A closed polyline of two vertices closes with its second segment unless
// both are straight: a round pad of two half circles is a whole circle.
TEST(DxfOutline, ClosedTwoVertexPolylines) {
    struct Case {
        const char* name;
        const char* bulge0;
        const char* bulge1;
        std::vector<MvEdgeKind> kinds;
    } cases[] = {
        {"pad of two half circles", "1", "1", {MV_EDGE_ARC, MV_EDGE_ARC}},
        {"arc and its chord", "1", "0", {MV_EDGE_ARC, MV_EDGE_LINE}},
        {"chord and an arc", "0", "-0.5", {MV_EDGE_LINE, MV_EDGE_ARC}},
        {"two straight segments", "0", "0", {MV_EDGE_LINE}},
    };
    for (const Case& c : cases) {
        const MvGeometryModel m = read_text(entities(rec(
            "LWPOLYLINE", {{90, "2"}, {70, "1"}, {10, "23.9507"}, {20, "60.0964"}, {42, c.bulge0},
                           {10, "24.0777"}, {20, "60.0964"}, {42, c.bulge1}})));
        ASSERT_EQ(m.edges.size(), c.kinds.size()) << c.name;
        for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(m.edges[i].kind, c.kinds[i]) << c.name;
        // Every segment joins the two vertices.
        for (const MvEdge& e : m.edges) {
            EXPECT_NEAR(std::min(e.start.x, e.end.x), 23.9507, 1e-9) << c.name;
            EXPECT_NEAR(std::max(e.start.x, e.end.x), 24.0777, 1e-9) << c.name;
            EXPECT_NEAR(e.start.y, 60.0964, 1e-9) << c.name;
            EXPECT_NEAR(e.end.y, 60.0964, 1e-9) << c.name;
        }
    }
    // The pad is a circle of diameter 0.127 around its midpoint: a hole
    // candidate once its two halves are joined.
    const MvGeometryModel pad = read_text(entities(rec(
        "LWPOLYLINE", {{70, "1"}, {10, "23.9507"}, {20, "60.0964"}, {42, "1"}, {10, "24.0777"},
                       {20, "60.0964"}, {42, "1"}})));
    const MvFeatureSet s = features_from_dxf(pad);
    ASSERT_EQ(s.holeCandidates.size(), 1u);
    EXPECT_NEAR(s.holeCandidates[0].x, 24.0142, 1e-9);
    EXPECT_NEAR(s.holeCandidates[0].diameter.value, 0.127, 1e-9);
    EXPECT_TRUE(s.notes.empty());
}

TEST(DxfOutline, HeaderUnits) {
    auto header = [](const Pairs& vars) {
        return rec("SECTION", [&] {
                       Pairs f = {{2, "HEADER"}};
                       f.insert(f.end(), vars.begin(), vars.end());
                       return f;
                   }()) +
               rec("ENDSEC");
    };
    struct Case {
        const char* name;
        std::string text;
        int32_t units;
    } cases[] = {
        {"no header", "", -1},
        {"inches", header({{9, "$ACADVER"}, {1, "AC1015"}, {9, "$INSUNITS"}, {70, "     1"}}), 1},
        {"millimetres", header({{9, "$INSUNITS"}, {70, "4"}, {9, "$MEASUREMENT"}, {70, "1"}}), 4},
        {"unitless", header({{9, "$insunits"}, {70, "0"}}), 0},
        {"without a value", header({{9, "$INSUNITS"}, {9, "$LUNITS"}, {70, "2"}}), -1},
        {"not a number", header({{9, "$INSUNITS"}, {70, "abc"}}), -1},
        {"in another section", rec("SECTION", {{2, "TABLES"}, {9, "$INSUNITS"}, {70, "1"}}), -1},
    };
    for (const Case& c : cases) {
        MvDxfHeader h;
        h.insUnits = 77;
        const MvGeometryModel m = read_text(c.text + entities(rec("LINE", {{11, "1"}})), &h);
        EXPECT_EQ(h.insUnits, c.units) << c.name;
        EXPECT_EQ(m.edges.size(), 1u) << c.name;  // read as millimetres all the same
    }

    struct Unit {
        int32_t code;
        bool known;
        const char* name;
        double mm;
    } units[] = {{-1, false, "", 0},         {0, false, "", 0},           {4, false, "", 0},
                 {1, true, "inches", 25.4},  {2, true, "feet", 304.8},    {5, true, "centimetres", 10},
                 {6, true, "metres", 1000},  {9, true, "mils", 0.0254},   {13, true, "micrometres", 1e-3},
                 {14, true, "decimetres", 100}, {21, true, "US survey feet", 304.8006096},
                 {25, false, "", 0},         {99, false, "", 0}};
    for (const Unit& u : units) {
        std::string name;
        double mm = 0;
        EXPECT_EQ(dxf_unit_of(u.code, name, mm), u.known) << u.code;
        if (!u.known) continue;
        EXPECT_EQ(name, u.name);
        EXPECT_NEAR(mm, u.mm, 1e-9 * u.mm);
    }
}

}  // namespace
